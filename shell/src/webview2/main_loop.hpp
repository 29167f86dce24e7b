// The main thread's message loop and the tasks posted to it from any thread. A message-only window
// takes them one per message, first in, first out, also while a dialog's own loop runs.
#pragma once

#include "webview2/com.hpp"

#include <deque>
#include <expected>
#include <functional>
#include <mutex>
#include <string>

namespace tandrel::shell::webview2 {

class MainLoop {
 public:
  MainLoop() = default;
  // Destroys the window; tasks not yet run are dropped.
  ~MainLoop();
  MainLoop(const MainLoop&) = delete;
  MainLoop& operator=(const MainLoop&) = delete;

  // On the main thread: makes the message-only window; tasks posted before it run from then on.
  std::expected<void, std::string> open();
  // Any thread. A task that cannot be handed to the loop ends the process (a broken invariant).
  void post(std::function<void()> task);
  // Runs the messages of the calling thread until quit().
  void run();
  // On the main thread.
  void quit();

 private:
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void wake();  // with mutex_ held
  void run_next();

  std::mutex mutex_;
  HWND window_ = nullptr;
  std::deque<std::function<void()>> tasks_;
  bool woken_ = false;  // a wake message is on its way to the window
};

}  // namespace tandrel::shell::webview2
