// The desktop application: windows showing the embedded page, the page bridge, the event loop.
//
//   auto app = ApplicationBuilder().plugin(opener_plugin()).context(std::move(ctx))
//                  .invoke_handler(handler).setup(routine).build();
//   int code = (*app)->run();
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tandrel/shell/context.hpp"

namespace tandrel::shell {

// The answer of a page call: `json` is the result when `ok`, else the rejection value.
struct InvokeAnswer {
  bool ok = true;
  std::string json;
};

class Application;
class Plugin;

// Answers the program's own commands; nullopt when it does not know the name.
using InvokeHandler = std::function<std::optional<InvokeAnswer>(std::string_view command, std::string_view args_json)>;
// Runs once on the main thread when the loop is ready and the windows exist; page commands
// wait until it has returned. An error text ends the program.
using SetupRoutine = std::function<std::expected<void, std::string>(Application&)>;

class ApplicationBuilder {
 public:
  ApplicationBuilder();
  ~ApplicationBuilder();
  ApplicationBuilder(const ApplicationBuilder&) = delete;
  ApplicationBuilder& operator=(const ApplicationBuilder&) = delete;

  // Services in the order their page scripts run.
  ApplicationBuilder& plugin(std::unique_ptr<Plugin> plugin);
  ApplicationBuilder& context(Context context);
  ApplicationBuilder& invoke_handler(InvokeHandler handler);
  ApplicationBuilder& setup(SetupRoutine routine);

  // Starts the toolkit and creates the configured windows; an error text when that fails.
  std::expected<std::unique_ptr<Application>, std::string> build();

 private:
  std::vector<std::unique_ptr<Plugin>> plugins_;
  std::optional<Context> context_;
  InvokeHandler handler_;
  SetupRoutine setup_;
};

class Application {
 public:
  struct Impl;
  explicit Application(std::unique_ptr<Impl> impl);
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Runs the event loop on the calling thread until the last window closes or exit() is called.
  int run();
  // Ends the loop with `code`. Main thread only.
  void exit(int code);
  // Delivers the JSON payload under `event` to the listeners of every window. Any thread.
  void emit(std::string_view event, std::string_view payload_json);

  const Context& context() const;
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace tandrel::shell
