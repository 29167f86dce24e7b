/*
 * Starts the desktop application: it checks the web view runtime, builds the context on a
 * large-stack thread, wires commands and events to a process-lifetime AppHandle, runs the event
 * loop and ends the process. Every start-up failure goes through startup_failed and does not
 * return.
 */
#include "run.hpp"

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "app_context.hpp"
#include "tandrel/platform.hpp"
#include "startup_failure.hpp"
#include "tandrel/app.hpp"
#include "tandrel/page_contract.hpp"
#include "tandrel/product.hpp"
#include "tandrel/shell/application.hpp"
#include "tandrel/shell/native_backend.hpp"
#include "tandrel/shell/plugin.hpp"

namespace tandrel {

namespace {

constexpr std::size_t CONTEXT_THREAD_STACK = 8 * 1024 * 1024;

// Adapts dispatch_command's answer to the shell's type; an empty answer stays empty.
std::optional<shell::InvokeAnswer> answer_command(AppHandle& handle, std::string_view command, std::string_view args) {
  std::optional<CommandAnswer> answer = dispatch_command(handle, command, args);
  if (!answer) return std::nullopt;
  return shell::InvokeAnswer{answer->ok, std::move(answer->json)};
}

}  // namespace

void run() {
  require_web_view_runtime();
  shell::ApplicationBuilder builder;
  builder.backend(shell::native_backend());
  builder.plugin(shell::opener_plugin());
  builder.plugin(shell::dialog_plugin());

  std::optional<Result<AppContext>> context;
  // The context is read right after this call, so the builder must have finished by the time it
  // returns; a false return means no thread was made.
  if (!platform::run_on_new_thread(CONTEXT_THREAD_STACK, [&] { context = build_context(); })) {
    startup_failed("unable to create thread with 8MiB stack");
  }
  // An error inside the built context also ends start-up, with the core error's text.
  if (!*context) startup_failed(format_core_error(context->error()));
  builder.context(std::move(**context));

  // Lives until the process ends: scan threads keep using it after every window has closed.
  auto* handle = new AppHandle();
  builder.invoke_handler([handle](std::string_view command, std::string_view args) {
    return answer_command(*handle, command, args);
  });
  builder.setup([handle](shell::Application& app) -> std::expected<void, std::string> {
    auto state = setup_app();
    if (!state) startup_failed("failed to setup app: " + format_core_error(state.error()));
    // The handle takes the state out of its unique_ptr, so the state also lives until the process
    // ends.
    handle->state = state->release();
    handle->emit = [&app](std::string_view event, std::string_view payload) { app.emit(event, payload); };
    handle->pick_folder = [&app] { return app.pick_folder(); };
    return {};
  });

  auto app = builder.build();
  if (!app) startup_failed("error while running " + std::string(PRODUCT_NAME) + ": " + app.error());
  const int code = (*app)->run();

  // Scan threads may still be running: end here, without static destructors.
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace tandrel
