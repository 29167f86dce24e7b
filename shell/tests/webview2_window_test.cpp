// The WebView2 backend's Win32 side for real, under Wine: the main loop runs posted tasks first in,
// first out, from any thread and through a dialog's own loop; the frame window takes its size,
// minimum size, title and icon from the configuration.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>
#include <vector>

#include "webview2/frame_window.hpp"
#include "webview2/main_loop.hpp"

namespace tandrel {
namespace {

using shell::webview2::FrameWindow;
using shell::webview2::MainLoop;

// Ends the calling thread's loop after `limit`, so that a loop that never quits fails the test.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds limit) : thread_(GetCurrentThreadId()) {
    watcher_ = std::thread([this, limit] {
      const auto deadline = std::chrono::steady_clock::now() + limit;
      while (!done_ && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (!done_) {
        fired = true;
        PostThreadMessageW(thread_, WM_QUIT, 0, 0);
      }
    });
  }
  ~Watchdog() {
    done_ = true;
    watcher_.join();
  }
  std::atomic<bool> fired{false};

 private:
  DWORD thread_;
  std::atomic<bool> done_{false};
  std::thread watcher_;
};

TEST(WebView2MainLoop, RunsTasksFirstInFirstOutFromEveryThread) {
  MainLoop loop;
  std::vector<std::pair<int, int>> ran;  // (poster, sequence)
  // Posted before the loop's window exists: kept, and run first.
  for (int i = 0; i < 3; ++i) loop.post([&, i] { ran.emplace_back(-1, i); });
  ASSERT_TRUE(loop.open());
  constexpr int POSTERS = 4, EACH = 250;
  std::vector<std::thread> posters;
  for (int p = 0; p < POSTERS; ++p) {
    posters.emplace_back([&, p] {
      for (int i = 0; i < EACH; ++i) {
        loop.post([&, p, i] {
          ran.emplace_back(p, i);
          if (ran.size() == 3 + POSTERS * EACH) loop.quit();
        });
      }
    });
  }
  Watchdog watchdog(std::chrono::seconds(30));
  loop.run();
  for (auto& poster : posters) poster.join();
  ASSERT_FALSE(watchdog.fired) << "only " << ran.size() << " tasks ran";
  ASSERT_EQ(ran.size(), 3u + POSTERS * EACH);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ran[i], std::make_pair(-1, i));
  std::map<int, int> next;
  for (const auto& [poster, sequence] : ran) {
    if (poster < 0) continue;
    EXPECT_EQ(sequence, next[poster]) << "poster " << poster;
    next[poster] = sequence + 1;
  }
}

TEST(WebView2MainLoop, ADialogsOwnLoopTakesTheNextTasksInTurn) {
  MainLoop loop;
  ASSERT_TRUE(loop.open());
  std::vector<std::string> ran;
  bool dialog_done = false;
  loop.post([&] {
    ran.push_back("dialog opens");
    loop.post([&] {
      ran.push_back("posted from the dialog's task");
      dialog_done = true;
    });
    // As a modal dialog does: a loop of its own until it is closed.
    MSG message;
    while (!dialog_done && GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    ran.push_back("dialog closed");
  });
  loop.post([&] { ran.push_back("posted before it opened"); });
  loop.post([&] { loop.quit(); });
  Watchdog watchdog(std::chrono::seconds(30));
  loop.run();
  ASSERT_FALSE(watchdog.fired);
  EXPECT_EQ(ran, (std::vector<std::string>{"dialog opens", "posted before it opened", "posted from the dialog's task",
                                           "dialog closed"}));
}

// Runs the calling thread's messages until `done` holds or `limit` has passed.
template <class Done>
bool pump_until(Done done, std::chrono::seconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TEST(WebView2FrameWindow, TakesSizeMinimumTitleAndIconFromTheConfiguration) {
  shell::WindowConfig config;
  config.title = "Tandrel 窗口";
  // Sizes that fit Wine's virtual screen, which keeps windows within itself.
  config.width = 600;
  config.height = 420;
  config.min_width = 360;
  config.min_height = 240;
  shell::Icon icon;
  // Red at the top left, half-transparent blue at the bottom right.
  icon.rgba[0] = 255, icon.rgba[3] = 255;
  const std::size_t last = icon.rgba.size() - 4;
  icon.rgba[last + 2] = 255, icon.rgba[last + 3] = 128;

  std::vector<RECT> resizes;
  int destroyed = 0;
  FrameWindow::Events events;
  events.resized = [&](RECT client) { resizes.push_back(client); };
  events.destroyed = [&] { ++destroyed; };
  auto made = FrameWindow::create(config, icon, events);
  ASSERT_TRUE(made) << made.error();
  FrameWindow& frame = **made;
  const HWND window = frame.handle();
  EXPECT_TRUE(IsWindowVisible(window));

  const UINT dpi = GetDpiForWindow(window);
  const auto physical = [dpi](int logical) { return MulDiv(logical, static_cast<int>(dpi), 96); };
  RECT client = frame.client_area();
  EXPECT_EQ(client.right - client.left, physical(600));
  EXPECT_EQ(client.bottom - client.top, physical(420));
  ASSERT_FALSE(resizes.empty());
  EXPECT_EQ(resizes.back().right, client.right);
  EXPECT_EQ(resizes.back().bottom, client.bottom);

  wchar_t title[64] = {};
  GetWindowTextW(window, title, 64);
  EXPECT_STREQ(title, L"Tandrel 窗口");

  // Made smaller than the minimum, it keeps the minimum; larger, it grows without a limit.
  SetWindowPos(window, nullptr, 0, 0, 100, 100, SWP_NOMOVE | SWP_NOZORDER);
  client = frame.client_area();
  EXPECT_EQ(client.right - client.left, physical(360));
  EXPECT_EQ(client.bottom - client.top, physical(240));
  SetWindowPos(window, nullptr, 0, 0, 900, 700, SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_GT(frame.client_area().right, physical(600));

  // The window icon is the configured image, alpha included.
  const auto small = reinterpret_cast<HICON>(SendMessageW(window, WM_GETICON, ICON_SMALL, 0));
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(reinterpret_cast<HICON>(SendMessageW(window, WM_GETICON, ICON_BIG, 0)), small);
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(small, &info));
  BITMAPINFO format{};
  format.bmiHeader.biSize = sizeof format.bmiHeader;
  format.bmiHeader.biWidth = shell::Icon::size;
  format.bmiHeader.biHeight = -shell::Icon::size;
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  format.bmiHeader.biCompression = BI_RGB;
  std::vector<std::uint8_t> bgra(shell::Icon::size * shell::Icon::size * 4);
  HDC screen = GetDC(nullptr);
  EXPECT_EQ(GetDIBits(screen, info.hbmColor, 0, shell::Icon::size, bgra.data(), &format, DIB_RGB_COLORS), shell::Icon::size);
  ReleaseDC(nullptr, screen);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  EXPECT_EQ((std::vector<std::uint8_t>(bgra.begin(), bgra.begin() + 4)), (std::vector<std::uint8_t>{0, 0, 255, 255}));
  EXPECT_EQ((std::vector<std::uint8_t>(bgra.end() - 4, bgra.end())), (std::vector<std::uint8_t>{255, 0, 0, 128}));

  // Closed by the user: destroyed, and told once.
  frame.close();
  EXPECT_TRUE(pump_until([&] { return destroyed > 0; }));
  EXPECT_EQ(destroyed, 1);
  EXPECT_FALSE(IsWindow(window));
}

}  // namespace
}  // namespace tandrel
