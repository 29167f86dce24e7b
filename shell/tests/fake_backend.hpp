// A stand-in toolkit for the shell's core: its "windows" record what the core makes them show and
// evaluate, its main loop runs posted tasks on the test's thread, and its dialogs answer from the
// test. The page's messages are handed in as a web view would hand them.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "backend.hpp"

namespace tandrel::testing {

// A settled call as the page would see it.
struct Settled {
  std::string id;  // the id's JSON text
  bool ok = false;
  nlohmann::json value;
};

class FakeBackend final : public shell::Backend {
 public:
  static constexpr std::string_view ORIGIN = "tandrel://localhost";
  static constexpr std::string_view PAGE = "tandrel://localhost/index.html";

  struct Window {
    std::string label;
    std::vector<std::string> scripts;
    std::vector<std::string> loaded;
    std::vector<std::string> evaluated;
  };

  // The origin its page is served under: ORIGIN, or another backend's.
  explicit FakeBackend(std::string origin = std::string(ORIGIN)) : origin_(std::move(origin)) {}

  // ---- Backend ----
  std::expected<void, std::string> start(const shell::Context&, shell::BackendEvents& events) override {
    events_ = &events;
    return {};
  }
  std::string_view app_origin() const override { return origin_; }
  std::string_view bridge_transport() const override { return "window.__post"; }
  void create_window(const shell::WindowConfig& config, const shell::Icon&,
                     std::span<const std::string> page_scripts) override {
    windows.push_back({config.label, {page_scripts.begin(), page_scripts.end()}, {}, {}});
  }
  void load_page(std::string_view window, std::string_view url) override { find(window).loaded.emplace_back(url); }
  void evaluate(std::string_view window, std::string_view script) override {
    find(window).evaluated.emplace_back(script);
  }
  shell::NativeWindow native_window(std::string_view window) override { return {&find(window)}; }
  void run_loop() override {
    quit_ = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!quit_) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        if (!posted_.wait_until(lock, deadline, [&] { return !tasks_.empty(); })) {
          ADD_FAILURE() << "the loop waited 30 s for a task";
          return;
        }
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
      if (until && until()) return;
    }
  }
  void quit_loop() override { quit_ = true; }
  void post(std::function<void()> task) override {
    std::lock_guard lock(mutex_);
    ++posted_count_;
    tasks_.push_back(std::move(task));
    posted_.notify_all();
  }
  bool message_box(shell::NativeWindow parent, const std::string& title, const std::string& text, bool ask) override {
    dialog_opened();
    const auto* window = static_cast<const Window*>(parent.handle);
    dialogs.push_back((window != nullptr ? window->label : "(none)") + "|" + title + "|" + text + "|" +
                      (ask ? "ask" : "tell"));
    dialog_closed();
    return message_answer;
  }
  std::optional<std::string> pick_folder() override {
    dialog_opened();
    dialogs.emplace_back("folder");
    // A dialog's own loop keeps the main loop turning while it is open.
    if (while_folder_dialog_open) while_folder_dialog_open();
    dialog_closed();
    return folder_answer;
  }
  std::expected<void, std::string> open_url(const std::string& url) override {
    opened_urls.push_back(url);
    return {};
  }

  // ---- for the test ----
  Window& find(std::string_view label) {
    for (auto& window : windows) {
      if (window.label == label) return window;
    }
    ADD_FAILURE() << "no window " << label;
    static Window none;
    return none;
  }
  // The page of `window` posts `message` from `page_uri`.
  void page_posts(std::string_view window, const std::string& message, std::string_view page_uri = PAGE,
                  bool top_frame = true) {
    events_->message_received(window, shell::MessageSource{page_uri, top_frame}, message);
  }
  void commit_document(std::string_view window) { events_->document_changed(window); }
  // The core, as a backend's own handlers reach it.
  shell::BackendEvents& events() { return *events_; }
  void close_window(std::string_view window) { events_->window_closed(window); }
  // Runs the posted tasks (the main loop) on this thread until `done` holds.
  void run_until(std::function<bool()> done) {
    auto outer = std::move(until);
    until = done;
    if (!done()) run_loop();
    until = std::move(outer);
  }
  // Runs every task posted so far, and those they post, until none is left.
  void drain() {
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard lock(mutex_);
        if (tasks_.empty()) return;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }

  // How many tasks were posted so far, from any thread.
  int posted_count() {
    std::lock_guard lock(mutex_);
    return posted_count_;
  }

  // The key the core put into the bridge script of the first window.
  std::string page_key() const {
    const std::string& bridge = windows.at(0).scripts.at(0);
    const std::string marker = "const key = \"";
    const std::size_t at = bridge.find(marker) + marker.size();
    return bridge.substr(at, bridge.find('"', at) - at);
  }
  // The calls settled in `window`, in order.
  std::vector<Settled> settled(std::string_view window) {
    static const std::string prefix = "window.__TANDREL_BRIDGE__&&window.__TANDREL_BRIDGE__.__settle(";
    std::vector<Settled> found;
    for (const std::string& script : find(window).evaluated) {
      if (!script.starts_with(prefix)) continue;
      const std::string inner = script.substr(prefix.size(), script.size() - prefix.size() - 2);
      const std::size_t comma = inner.find(',');
      const bool ok = inner.compare(comma + 1, 5, "true,") == 0;
      const std::string value = inner.substr(comma + 1 + (ok ? 5 : 6));
      found.push_back({inner.substr(0, comma), ok, nlohmann::json::parse(value)});
    }
    return found;
  }
  // The envelopes delivered to callbacks in `window`, in order.
  std::vector<nlohmann::json> deliveries(std::string_view window) {
    static const std::string prefix = "window.__TANDREL_BRIDGE__&&window.__TANDREL_BRIDGE__.__run(";
    std::vector<nlohmann::json> found;
    for (const std::string& script : find(window).evaluated) {
      if (!script.starts_with(prefix)) continue;
      const std::string inner = script.substr(prefix.size(), script.size() - prefix.size() - 2);
      const std::size_t comma = inner.find(',');
      found.push_back({{"handler", std::stoul(inner.substr(0, comma))}, {"envelope", nlohmann::json::parse(inner.substr(comma + 1))}});
    }
    return found;
  }

  std::vector<Window> windows;
  std::function<bool()> until;
  std::optional<std::string> folder_answer;
  std::function<void()> while_folder_dialog_open;
  bool message_answer = true;
  std::vector<std::string> dialogs;
  std::vector<std::string> opened_urls;
  std::vector<std::thread::id> dialog_threads;
  int most_dialogs_open = 0;

 private:
  void dialog_opened() {
    dialog_threads.push_back(std::this_thread::get_id());
    most_dialogs_open = std::max(most_dialogs_open, ++dialogs_open_);
  }
  void dialog_closed() { --dialogs_open_; }

  std::string origin_;
  shell::BackendEvents* events_ = nullptr;
  bool quit_ = false;
  int dialogs_open_ = 0;
  std::mutex mutex_;
  int posted_count_ = 0;
  std::condition_variable posted_;
  std::deque<std::function<void()>> tasks_;
};

// The text of a call as the bridge writes it.
inline std::string call_message(const std::string& key, const std::string& id_json, std::string_view cmd,
                                const std::string& args_json = "{}") {
  return R"({"key":")" + key + R"(","call":)" + id_json + R"(,"cmd":)" + nlohmann::json(cmd).dump() + R"(,"args":)" +
         args_json + "}";
}

}  // namespace tandrel::testing
