/*
 * Creates and runs the program's top-level window. create registers the class, builds the
 * FrameWindow and passes it through CreateWindowExW, so that procedure can bind the HWND to the
 * object at WM_NCCREATE and route each later message to handle_message. Sizes arrive in logical
 * pixels and are converted with the window's current DPI through outer_size, both for the first
 * size and for the minimum tracking size. handle_message turns size, move, focus and destruction
 * into the Events callbacks. At WM_DESTROY it unbinds the object and clears its callbacks before
 * telling destroyed, which may delete the FrameWindow itself.
 */
#include "webview2/frame_window.hpp"

#include <cstdint>

#include "webview2/text.hpp"

namespace tandrel::shell::webview2 {

namespace {

constexpr const wchar_t* CLASS_NAME = L"TandrelWindow";
constexpr UINT LOGICAL_DPI = USER_DEFAULT_SCREEN_DPI;  // 96: one logical pixel is one physical pixel

// Converts logical to physical pixels with rounding: 800 logical at 144 DPI gives MulDiv(800, 144,
// 96) = 1200, and at 96 DPI the value is unchanged.
int scaled(int logical, UINT dpi) { return MulDiv(logical, static_cast<int>(dpi), static_cast<int>(LOGICAL_DPI)); }

// A 32-bit icon of the RGBA image; null when the system cannot make one.
HICON icon_of(const Icon& icon) {
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = Icon::size;
  header.bV5Height = -Icon::size;  // rows from the top, as the image has them
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  HDC screen = GetDC(nullptr);
  void* bits = nullptr;
  HBITMAP colour = CreateDIBSection(screen, reinterpret_cast<const BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  if (colour == nullptr) return nullptr;
  auto* pixels = static_cast<std::uint8_t*>(bits);
  // With the masks above, each 32-bit pixel reads as 0xAARRGGBB, which little-endian memory stores
  // as B, G, R, A. So an opaque red pixel 255, 0, 0, 255 is written as 0, 0, 255, 255.
  for (std::size_t i = 0; i < icon.rgba.size(); i += 4) {
    // Red, green, blue, alpha in; blue, green, red, alpha out.
    pixels[i] = icon.rgba[i + 2];
    pixels[i + 1] = icon.rgba[i + 1];
    pixels[i + 2] = icon.rgba[i];
    pixels[i + 3] = icon.rgba[i + 3];
  }
  // The alpha channel decides; the mask is only there because an icon must have one.
  HBITMAP mask = CreateBitmap(Icon::size, Icon::size, 1, 1, nullptr);
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmColor = colour;
  info.hbmMask = mask;
  // Without a mask no icon is attempted and null is returned, as when the colour bitmap could not
  // be made.
  HICON made = mask != nullptr ? CreateIconIndirect(&info) : nullptr;
  // CreateIconIndirect keeps its own copies of the bitmaps, so both are deleted here whether or
  // not the icon was made.
  DeleteObject(colour);
  if (mask != nullptr) DeleteObject(mask);
  return made;
}

}  // namespace

// A window that is not resizable loses its sizing border and maximize button but keeps the rest of
// the overlapped style; outer_size measures the frame with this same style_.
FrameWindow::FrameWindow(const WindowConfig& config, Events events)
    : style_(config.resizable ? WS_OVERLAPPEDWINDOW : WS_OVERLAPPEDWINDOW & ~(WS_THICKFRAME | WS_MAXIMIZEBOX)),
      min_width_(config.min_width),
      min_height_(config.min_height),
      events_(std::move(events)) {}

std::expected<std::unique_ptr<FrameWindow>, std::string> FrameWindow::create(const WindowConfig& config, const Icon& icon,
                                                                             Events events) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW type{};
  type.cbSize = sizeof type;
  type.style = CS_HREDRAW | CS_VREDRAW;
  type.lpfnWndProc = procedure;
  type.hInstance = instance;
  type.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  type.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  type.lpszClassName = CLASS_NAME;
  // A second window reuses the class that the first one registered, so "already exists" is not an
  // error.
  if (RegisterClassExW(&type) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return std::unexpected("cannot register the window class: " + error_text(HRESULT_FROM_WIN32(GetLastError())));
  }

  // The object exists before the window so that its address can go in as the creation parameter,
  // which procedure picks up at WM_NCCREATE.
  std::unique_ptr<FrameWindow> frame(new FrameWindow(config, std::move(events)));
  // Made hidden at the system's place and size, then sized for the DPI of the monitor it is on.
  HWND window = CreateWindowExW(0, CLASS_NAME, wide(config.title).c_str(), frame->style_, CW_USEDEFAULT, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, frame.get());
  if (window == nullptr) {
    return std::unexpected("cannot create the window \"" + config.label +
                           "\": " + error_text(HRESULT_FROM_WIN32(GetLastError())));
  }
  // Sized only now, because outer_size asks GetDpiForWindow for the window's own DPI, and window_
  // was set during creation.
  const SIZE outer = frame->outer_size(config.width, config.height);
  SetWindowPos(window, nullptr, 0, 0, outer.cx, outer.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // A failed icon leaves the system's default. The same handle serves as both the small and the
  // big icon, and the destructor destroys it after the window.
  frame->icon_ = icon_of(icon);
  if (frame->icon_ != nullptr) {
    SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(frame->icon_));
    SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(frame->icon_));
  }
  ShowWindow(window, SW_SHOWNORMAL);
  UpdateWindow(window);
  return frame;
}

// Clearing events_ first means that the WM_DESTROY sent by DestroyWindow finds no destroyed
// callback. Once WM_DESTROY has been handled, window_ is null and the window is not destroyed a
// second time.
FrameWindow::~FrameWindow() {
  if (window_ != nullptr) {
    events_ = {};
    DestroyWindow(window_);
  }
  if (icon_ != nullptr) DestroyIcon(icon_);
}

RECT FrameWindow::client_area() const {
  RECT client{};
  GetClientRect(window_, &client);
  return client;
}

void FrameWindow::close() const { PostMessageW(window_, WM_CLOSE, 0, 0); }

SIZE FrameWindow::outer_size(int width, int height) const {
  const UINT dpi = GetDpiForWindow(window_);
  RECT area{0, 0, scaled(width, dpi), scaled(height, dpi)};
  AdjustWindowRectExForDpi(&area, style_, FALSE, 0, dpi);
  return SIZE{area.right - area.left, area.bottom - area.top};
}

LRESULT CALLBACK FrameWindow::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // The pointer is bound here because this is the first message whose lparam carries the creation
  // parameters. Messages sent earlier, WM_GETMINMAXINFO among them, find no pointer and get the
  // default handling.
  if (message == WM_NCCREATE) {
    auto* frame = static_cast<FrameWindow*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    frame->window_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(frame));
  }
  // After WM_DESTROY the stored pointer is zero, so later messages such as WM_NCDESTROY also go to
  // DefWindowProcW.
  auto* frame = reinterpret_cast<FrameWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (frame == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  return frame->handle_message(message, wparam, lparam);
}

LRESULT FrameWindow::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_GETMINMAXINFO: {
      // Only the configured bounds are set; an unset bound is measured as 0 and its result is
      // ignored. Example: a minimum width of 400 at 120 DPI asks for a 500-pixel client area plus
      // the frame.
      if (min_width_ || min_height_) {
        const SIZE least = outer_size(min_width_.value_or(0), min_height_.value_or(0));
        auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
        if (min_width_) limits->ptMinTrackSize.x = least.cx;
        if (min_height_) limits->ptMinTrackSize.y = least.cy;
      }
      return 0;
    }
    case WM_DPICHANGED: {
      // The system's suggestion keeps the logical size on the new monitor.
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(window_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SIZE:
      // A minimized window reports a zero-sized client area, and that size is not passed on.
      if (wparam != SIZE_MINIMIZED && events_.resized) events_.resized(client_area());
      return 0;
    case WM_MOVE:
      if (events_.moved) events_.moved();
      return 0;
    case WM_SETFOCUS:
      if (events_.focused) events_.focused();
      return 0;
    case WM_DESTROY: {
      SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
      window_ = nullptr;
      // The callback is moved to a local and events_ cleared before it runs, because the callback
      // may delete this FrameWindow; after the call only the local and the return are left.
      const auto destroyed = std::move(events_.destroyed);
      events_ = {};
      if (destroyed) destroyed();
      return 0;
    }
    default:
      return DefWindowProcW(window_, message, wparam, lparam);
  }
}

}  // namespace tandrel::shell::webview2
