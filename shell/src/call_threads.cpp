#include "call_threads.hpp"

#include <algorithm>
#include <string>
#include <system_error>

#include "tandrel/platform.hpp"

namespace tandrel::shell {

CallThreads::~CallThreads() { wait_for_all(); }

void CallThreads::start(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    ++running_;
  }
  try {
    std::thread([this, work = std::move(work)] {
      work();
      // Notified under the lock: wait_for_all cannot return, and this object go, before the
      // thread has let go of it.
      std::lock_guard lock(mutex_);
      if (--running_ == 0) ended_.notify_all();
    }).detach();
  } catch (const std::system_error& error) {
    platform::fail_fast(std::string("failed to spawn thread: ") + error.what());
  }
}

void CallThreads::wait_for_all() {
  std::unique_lock lock(mutex_);
  ended_.wait(lock, [&] { return running_ == 0; });
}

struct MainLoopHandoff::Wait {
  std::mutex mutex;
  std::condition_variable changed;
  bool begun = false;
  bool ended = false;
  bool ran = false;
};

MainLoopHandoff::MainLoopHandoff(std::function<void(std::function<void()>)> post)
    : main_(std::this_thread::get_id()), post_(std::move(post)) {}

bool MainLoopHandoff::run(const std::function<void()>& work) {
  if (on_main_thread()) {
    work();
    return true;
  }
  auto wait = std::make_shared<Wait>();
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    waits_.push_back(wait);
  }
  post_([wait, &work] {
    {
      std::lock_guard lock(wait->mutex);
      // Ended by close(): the caller has gone on, and `work` with it.
      if (wait->ended) return;
      wait->begun = true;
    }
    work();
    {
      std::lock_guard lock(wait->mutex);
      wait->ended = wait->ran = true;
      wait->changed.notify_all();
    }
  });
  bool ran = false;
  {
    std::unique_lock lock(wait->mutex);
    wait->changed.wait(lock, [&] { return wait->ended; });
    ran = wait->ran;
  }
  std::lock_guard lock(mutex_);
  std::erase(waits_, wait);
  return ran;
}

void MainLoopHandoff::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  for (const auto& wait : waits_) {
    std::lock_guard wait_lock(wait->mutex);
    // Work under way runs on this thread further up the stack; its caller hears when it is done.
    if (!wait->begun) wait->ended = true;
    wait->changed.notify_all();
  }
}

}  // namespace tandrel::shell
