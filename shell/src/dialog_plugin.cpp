// Native message boxes for the page's alert and confirm.
#include <nlohmann/json.hpp>

#include "bridge_protocol.hpp"
#include "page_scripts.hpp"
#include "tandrel/shell/plugin.hpp"

namespace tandrel::shell {

namespace {

class DialogPlugin final : public Plugin {
 public:
  std::string_view service() const override { return "dialog"; }
  std::string_view page_script() const override { return page_scripts::dialog; }

  std::optional<InvokeAnswer> call(const PluginCall& call) override {
    if (call.operation != "message" && call.operation != "confirm") return std::nullopt;
    const nlohmann::json args = nlohmann::json::parse(call.args_json, nullptr, false);
    const auto message = args.find("message");
    if (message == args.end() || !message->is_string()) {
      return rejection("invalid args `message` for dialog." + std::string(call.operation) + ": expected a text");
    }
    std::string title = call.app.context().config.product_name;
    if (const auto t = args.find("title"); t != args.end() && t->is_string()) title = t->get<std::string>();
    const bool ok = call.app.message_box(call.window, title, message->get<std::string>(), call.operation == "confirm");
    return InvokeAnswer{true, call.operation == "confirm" ? (ok ? "true" : "false") : "null"};
  }
};

}  // namespace

std::unique_ptr<Plugin> dialog_plugin() { return std::make_unique<DialogPlugin>(); }

}  // namespace tandrel::shell
