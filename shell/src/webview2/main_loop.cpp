/*
 * Runs queued closures on the thread that owns a hidden message-only window. post appends under
 * the mutex and posts a WAKE message only when none is pending. Each WAKE runs one task through
 * run_next, which re-posts WAKE first if more tasks remain, so woken_ keeps at most one WAKE in
 * the queue. open must run on the main thread before any task can run; tasks posted earlier wait
 * until then.
 */
#include "webview2/main_loop.hpp"

#include "tandrel/platform.hpp"
#include "webview2/text.hpp"

namespace tandrel::shell::webview2 {

namespace {

constexpr const wchar_t* CLASS_NAME = L"TandrelTasks";
constexpr UINT WAKE = WM_APP + 1;

}  // namespace

MainLoop::~MainLoop() {
  HWND window = nullptr;
  {
    std::lock_guard lock(mutex_);
    // window_ is cleared under the lock so that a concurrent post no longer wakes it; the window
    // itself is destroyed after the lock is released.
    window = std::exchange(window_, nullptr);
    tasks_.clear();
  }
  if (window != nullptr) DestroyWindow(window);
}

std::expected<void, std::string> MainLoop::open() {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW type{};
  type.cbSize = sizeof type;
  type.lpfnWndProc = procedure;
  type.hInstance = instance;
  type.lpszClassName = CLASS_NAME;
  if (RegisterClassExW(&type) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return std::unexpected("cannot register the main loop's window class: " + error_text(HRESULT_FROM_WIN32(GetLastError())));
  }
  HWND window = CreateWindowExW(0, CLASS_NAME, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
  if (window == nullptr) {
    return std::unexpected("cannot create the main loop's window: " + error_text(HRESULT_FROM_WIN32(GetLastError())));
  }
  // The pointer is bound before window_ is published, so the first WAKE already finds its
  // MainLoop.
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  std::lock_guard lock(mutex_);
  window_ = window;
  // Tasks posted before open got no wake message, since window_ was still null, so one is sent
  // now.
  if (!tasks_.empty()) wake();
  return {};
}

void MainLoop::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  tasks_.push_back(std::move(task));
  if (window_ != nullptr && !woken_) wake();
}

void MainLoop::wake() {
  // One wake message at a time, so the queue's quota of messages is never reached.
  if (PostMessageW(window_, WAKE, 0, 0) == FALSE) {
    // A lost wake message would leave woken_ true and the queue stalled for good, so a failed post
    // ends the process.
    platform::fail_fast("cannot post to the main loop: " + error_text(HRESULT_FROM_WIN32(GetLastError())));
  }
  woken_ = true;
}

void MainLoop::run_next() {
  std::function<void()> task;
  {
    std::lock_guard lock(mutex_);
    // Cleared first, since this WAKE is the one that woken_ stood for.
    woken_ = false;
    if (tasks_.empty()) return;
    task = std::move(tasks_.front());
    tasks_.pop_front();
    // Woken again before the task runs: a dialog that the task opens runs its own loop, which then
    // takes the next task in turn.
    if (!tasks_.empty()) wake();
  }
  // Runs outside the lock, so the task may itself call post without deadlocking.
  task();
}

LRESULT CALLBACK MainLoop::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WAKE) {
    if (auto* loop = reinterpret_cast<MainLoop*>(GetWindowLongPtrW(window, GWLP_USERDATA))) loop->run_next();
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

void MainLoop::run() {
  MSG message;
  // GetMessageW returns 0 on WM_QUIT and -1 on error, and both end the loop.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

void MainLoop::quit() { PostQuitMessage(0); }

}  // namespace tandrel::shell::webview2
