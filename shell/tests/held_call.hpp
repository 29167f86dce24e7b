// A command that holds its call until another call (or the test) releases it: shows that one long
// call does not keep the others waiting. The wait is bounded, so that a shell that answers one
// call at a time fails instead of hanging.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string_view>

#include "tandrel/shell/application.hpp"

namespace tandrel::testing {

class HeldCall {
 public:
  // "hold" answers "released" once let go (or "never released"); "release" lets it go.
  std::optional<shell::InvokeAnswer> answer(std::string_view cmd) {
    std::unique_lock lock(mutex_);
    if (cmd == "hold") {
      const bool released = changed_.wait_for(lock, std::chrono::seconds(20), [&] { return released_; });
      return shell::InvokeAnswer{true, released ? "\"released\"" : "\"never released\""};
    }
    if (cmd != "release") return std::nullopt;
    released_ = true;
    changed_.notify_all();
    return shell::InvokeAnswer{true, "null"};
  }
  void release() { answer("release"); }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool released_ = false;
};

}  // namespace tandrel::testing
