// The backend-neutral heart of the application: the documents of its windows, the calls that wait
// for set-up, the routing of each call to a command, a service or the event service, the access
// check, and the delivery of events. It sees the toolkit only through Backend.
#pragma once

#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend.hpp"
#include "bridge_protocol.hpp"
#include "call_threads.hpp"
#include "event_listeners.hpp"
#include "tandrel/shell/application.hpp"
#include "tandrel/shell/plugin.hpp"

namespace tandrel::shell {

class ApplicationCore final : public BackendEvents {
 public:
  struct Parts {
    Context context;
    std::vector<std::unique_ptr<Plugin>> plugins;
    InvokeHandler handler;
    SetupRoutine setup;
  };

  // On the main thread. `owner` is what plugins and the set-up routine are handed.
  ApplicationCore(Backend& backend, Application& owner, Parts parts);
  ~ApplicationCore() override;
  ApplicationCore(const ApplicationCore&) = delete;
  ApplicationCore& operator=(const ApplicationCore&) = delete;

  const Context& context() const { return context_; }
  // Creates every configured window and loads its page; the backend must have started.
  std::expected<void, std::string> open_windows();
  // Runs the set-up routine once the loop is ready, then the loop; gives the exit code.
  int run();
  void exit(int code);
  void emit(std::string_view event, std::string_view payload_json);
  std::optional<std::string> pick_folder();
  bool message_box(std::string_view window, const std::string& title, const std::string& text, bool ask);
  std::expected<void, std::string> open_url(const std::string& url);
  // Stops answering: the waits on the main loop end and the calls still running are waited for.
  void close();

  void message_received(std::string_view window, const MessageSource& source, std::string_view message) override;
  void document_changed(std::string_view window) override;
  void window_closed(std::string_view window) override;

 private:
  struct WindowState {
    std::string label;
    std::uint64_t document = 0;  // counts the documents the window's view has committed
  };
  // A call and the document that made it: its answer goes to that document only.
  struct PendingCall {
    std::string window;
    std::uint64_t document = 0;
    BridgeCall call;
  };

  WindowState* find_window(std::string_view label);
  // Main thread: the owner of every member below but the handoff and the call threads.
  void set_up();
  void start_waiting_calls();
  void start_call(PendingCall pending);
  // Runs `body` on a call thread and settles the call with its answer on the main loop.
  void start_off_main(PendingCall pending, std::function<InvokeAnswer(const PendingCall&)> body);
  InvokeAnswer answer_command(const PendingCall& pending);
  InvokeAnswer answer_service(const PendingCall& pending, std::string_view service, std::string_view operation);
  void settle(const PendingCall& pending, const InvokeAnswer& answer);
  void deliver(std::string_view event, std::string_view payload_json);
  // Posts `task` to the main loop; it does not run once this object is gone.
  void post(std::function<void()> task);
  // Runs a dialog on the main loop, one at a time; false when the application is closing.
  bool with_dialog(const std::function<void()>& show);

  Backend& backend_;
  Application& owner_;
  Context context_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  InvokeHandler handler_;
  SetupRoutine setup_;
  std::string page_key_;

  std::vector<WindowState> windows_;
  EventListeners listeners_;
  std::deque<PendingCall> waiting_;  // calls that came before set-up returned
  bool setup_posted_ = false;
  bool setup_done_ = false;
  int exit_code_ = 0;
  std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);

  MainLoopHandoff handoff_;
  std::mutex dialog_mutex_;  // held by a call thread while its dialog is open
  CallThreads calls_;
};

}  // namespace tandrel::shell
