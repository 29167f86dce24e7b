// A service of the framework: a page script and the operations the page may call by
// "service.operation", each gated by the access table.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tandrel/shell/application.hpp"

namespace tandrel::shell {

struct PluginCall {
  Application& app;
  std::string_view window;      // the label of the calling page's window
  std::string_view operation;   // the part after the service name and "."
  std::string_view args_json;   // a JSON object
};

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string_view service() const = 0;
  // Runs in every page of the application at document start, after the bridge.
  virtual std::string_view page_script() const = 0;
  // Runs on a thread of its own for each call, like the program's commands; nullopt: the service
  // does not carry this operation out.
  virtual std::optional<InvokeAnswer> call(const PluginCall& call) = 0;
};

// Opens URLs within the access table's "opener" scope in the system's default application.
std::unique_ptr<Plugin> opener_plugin();
// Native message boxes for the page's alert and confirm.
std::unique_ptr<Plugin> dialog_plugin();

}  // namespace tandrel::shell
