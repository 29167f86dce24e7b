// A stand-in for the desktop shell: an AppHandle whose events are recorded (they arrive from scan
// threads) and whose folder dialog answers from a script, plus helpers to call commands and wait
// for a scan to end.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tandrel/app.hpp"

namespace tandrel::testing {

struct RecordedEvent {
  std::string name;
  nlohmann::json payload;
};

class FakeApp {
 public:
  explicit FakeApp(std::filesystem::path db_path) {
    state.db_path = std::move(db_path);
    handle.state = &state;
    handle.emit = [this](std::string_view name, std::string_view payload) {
      std::unique_lock lock(mutex_);
      events_.push_back({std::string(name), nlohmann::json::parse(payload)});
      changed_.notify_all();
      // A closed gate holds the sending scan thread here, so a test can act while it runs.
      changed_.wait_for(lock, TIMEOUT, [&] { return !gate_closed_; });
    };
    handle.pick_folder = [] { return std::optional<std::string>(); };
  }
  FakeApp(const FakeApp&) = delete;
  FakeApp& operator=(const FakeApp&) = delete;
  // A scan thread keeps using the handle until its end hook has run.
  ~FakeApp() {
    open_gate();
    for (const auto id : started_) wait_for_scan(id);
  }

  CommandAnswer call(std::string_view name, const nlohmann::json& args = nlohmann::json::object()) {
    auto answer = dispatch_command(handle, name, args.dump());
    EXPECT_TRUE(answer.has_value()) << name << " was not handled";
    if (answer && answer->ok && name == "start_scan") started_.push_back(std::stoll(answer->json));
    return answer.value_or(CommandAnswer{false, "null"});
  }
  // The result of a call that must succeed.
  nlohmann::json ok(std::string_view name, const nlohmann::json& args = nlohmann::json::object()) {
    const auto answer = call(name, args);
    EXPECT_TRUE(answer.ok) << name << " failed: " << answer.json;
    return nlohmann::json::parse(answer.json);
  }

  // Scan threads stop after sending their next event until the gate opens again.
  void close_gate() {
    std::lock_guard lock(mutex_);
    gate_closed_ = true;
  }
  void open_gate() {
    std::lock_guard lock(mutex_);
    gate_closed_ = false;
    changed_.notify_all();
  }
  // Waits until at least `count` events have arrived.
  void wait_for_events(std::size_t count) {
    std::unique_lock lock(mutex_);
    EXPECT_TRUE(changed_.wait_for(lock, TIMEOUT, [&] { return events_.size() >= count; }))
        << "only " << events_.size() << " of " << count << " events arrived";
  }

  std::vector<RecordedEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

  // Waits for the "scan-finished" event of the scan and for the busy flag to be cleared.
  std::vector<RecordedEvent> wait_for_scan(std::int64_t scan_id) {
    {
      std::unique_lock lock(mutex_);
      const bool finished = changed_.wait_for(lock, TIMEOUT, [&] {
        for (const auto& e : events_) {
          if (e.name == "scan-finished" && e.payload["scanId"] == scan_id) return true;
        }
        return false;
      });
      EXPECT_TRUE(finished) << "scan " << scan_id << " did not finish";
    }
    wait_until_idle();
    std::vector<RecordedEvent> mine;
    for (auto& e : events()) {
      if (e.payload["scanId"] == scan_id) mine.push_back(std::move(e));
    }
    return mine;
  }

  bool busy() {
    std::lock_guard lock(state.busy_mutex);
    return state.busy;
  }

  void wait_until_idle() {
    const auto deadline = std::chrono::steady_clock::now() + TIMEOUT;
    while (busy() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_FALSE(busy()) << "the busy flag was never cleared";
  }

  AppState state;
  AppHandle handle;

 private:
  static constexpr std::chrono::seconds TIMEOUT{60};
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<RecordedEvent> events_;
  std::vector<std::int64_t> started_;
  bool gate_closed_ = false;
};

}  // namespace tandrel::testing
