// The URL opener: its page script forwards external link clicks; open_url hands a URL within the
// "opener" scope to the system's default application for its scheme.
#include <nlohmann/json.hpp>

#include "bridge_protocol.hpp"
#include "page_scripts.hpp"
#include "tandrel/shell/plugin.hpp"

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
    if (url == args.end() || !url->is_string()) return rejection("invalid args `url` for opener.open_url: expected a text");
    const std::string& text = url->get_ref<const std::string&>();
    if (!url_in_scope(call.app.context().access, "opener", text) || !is_valid_url(text)) {
      return rejection("not allowed to open url " + text);
    }
    if (auto opened = call.app.open_url(text); !opened) {
      return rejection("failed to open url " + text + ": " + opened.error());
    }
    return InvokeAnswer{true, "null"};
  }
};

}  // namespace

std::unique_ptr<Plugin> opener_plugin() { return std::make_unique<OpenerPlugin>(); }

}  // namespace tandrel::shell
