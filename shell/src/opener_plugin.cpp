// The URL opener: its page script forwards external link clicks; open_url hands a URL within the
// "opener" scope to the system's default application for its scheme.
#include <gio/gio.h>
#include <nlohmann/json.hpp>

#include "application_impl.hpp"
#include "tandrel/json_writer.hpp"

namespace tandrel::shell {

namespace {

class OpenerPlugin final : public Plugin {
 public:
  std::string_view service() const override { return "opener"; }
  std::string_view page_script() const override { return page_scripts::opener; }

  std::optional<InvokeAnswer> call(const PluginCall& call) override {
    if (call.operation != "open_url") return std::nullopt;
    const nlohmann::json args = nlohmann::json::parse(call.args_json, nullptr, false);
    const auto url = args.find("url");
    if (url == args.end() || !url->is_string()) {
      return InvokeAnswer{false, json_string("invalid args `url` for opener.open_url: expected a text")};
    }
    const std::string& text = url->get_ref<const std::string&>();
    if (!url_in_scope(call.app.context().access, "opener", text) || !is_valid_url(text)) {
      return InvokeAnswer{false, json_string("not allowed to open url " + text)};
    }
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(text.c_str(), nullptr, &error)) {
      std::string message = error != nullptr ? error->message : "no application opens this url";
      g_clear_error(&error);
      return InvokeAnswer{false, json_string("failed to open url " + text + ": " + message)};
    }
    return InvokeAnswer{true, "null"};
  }
};

}  // namespace

std::unique_ptr<Plugin> opener_plugin() { return std::make_unique<OpenerPlugin>(); }

}  // namespace tandrel::shell
