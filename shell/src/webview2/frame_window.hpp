// The program's top-level window: a window class of its own; the configured size and minimum size
// of the client area in logical pixels, scaled by the DPI of the monitor the window is on (the
// program is per-monitor DPI aware by its manifest); the title and the 16 x 16 window icon.
#pragma once

#include "webview2/com.hpp"

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tandrel/shell/context.hpp"

namespace tandrel::shell::webview2 {

class FrameWindow {
 public:
  // What happens to the window, told on the main thread.
  struct Events {
    std::function<void(RECT client)> resized;  // the client area, in physical pixels
    std::function<void()> moved;
    std::function<void()> focused;
    std::function<void()> destroyed;  // the window is gone; nothing more is told
  };

  // Creates and shows the window; an error text when the system refuses it.
  static std::expected<std::unique_ptr<FrameWindow>, std::string> create(const WindowConfig& config, const Icon& icon,
                                                                         Events events);
  // Destroys the window if it is still there, without telling `destroyed`.
  ~FrameWindow();
  FrameWindow(const FrameWindow&) = delete;
  FrameWindow& operator=(const FrameWindow&) = delete;

  HWND handle() const { return window_; }
  RECT client_area() const;
  void close() const;

 private:
  FrameWindow(const WindowConfig& config, Events events);
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam);
  // The outer size whose client area is `width` x `height` logical pixels at the window's DPI.
  SIZE outer_size(int width, int height) const;

  HWND window_ = nullptr;
  HICON icon_ = nullptr;
  DWORD style_ = 0;
  std::optional<int> min_width_, min_height_;
  Events events_;
};

}  // namespace tandrel::shell::webview2
