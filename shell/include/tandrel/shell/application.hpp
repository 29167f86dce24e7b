// The desktop application: windows showing the embedded page, the page bridge, the event loop.
//
//   auto app = ApplicationBuilder().backend(native_backend()).plugin(opener_plugin())
//                  .context(std::move(ctx)).invoke_handler(handler).setup(routine).build();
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

// The toolkit side of the application (windows, web views, main loop, dialogs); see
// native_backend.hpp. Opaque here, so that no toolkit header reaches the program.
class Backend;
struct BackendDeleter {
  void operator()(Backend* backend) const;
};
using BackendPtr = std::unique_ptr<Backend, BackendDeleter>;

// Answers the program's own commands; nullopt when it does not know the name. Each call runs on a
// thread of its own, never on the main thread, so a long command leaves the window responsive;
// calls may therefore run at the same time.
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

  ApplicationBuilder& backend(BackendPtr backend);
  // Services in the order their page scripts run.
  ApplicationBuilder& plugin(std::unique_ptr<Plugin> plugin);
  ApplicationBuilder& context(Context context);
  ApplicationBuilder& invoke_handler(InvokeHandler handler);
  ApplicationBuilder& setup(SetupRoutine routine);

  // Starts the toolkit and creates the configured windows; an error text when that fails.
  std::expected<std::unique_ptr<Application>, std::string> build();

 private:
  BackendPtr backend_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  std::optional<Context> context_;
  InvokeHandler handler_;
  SetupRoutine setup_;
};

class Application {
 public:
  struct Impl;
  explicit Application(std::unique_ptr<Impl> impl);
  // Waits for the calls still running; their answers are dropped.
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Runs the event loop on the calling (main) thread until the last window closes or exit() is called.
  int run();
  // Ends the loop with `code`. Any thread.
  void exit(int code);
  // Delivers the JSON payload under `event` to the listeners of every window. Any thread.
  void emit(std::string_view event, std::string_view payload_json);

  // The native dialogs and the URL opener. Any thread: called off the main thread they run on the
  // main loop while the caller waits, one dialog at a time; once the application is closing they
  // answer nothing (cancelled, false, an error).
  // A blocking folder dialog with nothing set; nullopt when cancelled.
  std::optional<std::string> pick_folder();
  // A modal message box over the window labelled `window`; true when the user chose OK.
  bool message_box(std::string_view window, const std::string& title, const std::string& text, bool ask);
  // Hands `url` to the system's default application for its scheme.
  std::expected<void, std::string> open_url(const std::string& url);

  const Context& context() const;

 private:
  friend class ApplicationBuilder;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tandrel::shell
