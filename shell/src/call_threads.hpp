// Where page calls run: each call on a thread of its own, off the main loop, so that a long
// command holds only its own call and the window keeps answering. What a call needs of the main
// loop (a dialog, the toolkit) it gets through MainLoopHandoff.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tandrel::shell {

class CallThreads {
 public:
  CallThreads() = default;
  ~CallThreads();
  CallThreads(const CallThreads&) = delete;
  CallThreads& operator=(const CallThreads&) = delete;

  // Runs `work` on a new thread. A thread that cannot be created ends the process.
  void start(std::function<void()> work);
  // Waits until every call started so far has ended.
  void wait_for_all();

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  std::size_t running_ = 0;
};

// Hands work from a call's thread to the main loop and waits for it there.
class MainLoopHandoff {
 public:
  // Made on the main thread; `post` runs a task on the main loop from any thread.
  explicit MainLoopHandoff(std::function<void(std::function<void()>)> post);
  MainLoopHandoff(const MainLoopHandoff&) = delete;
  MainLoopHandoff& operator=(const MainLoopHandoff&) = delete;

  bool on_main_thread() const { return std::this_thread::get_id() == main_; }
  // Runs `work` on the main loop and waits until it has run; on the main thread it runs at once.
  // False, with `work` not run, when close() came first.
  bool run(const std::function<void()>& work);
  // Ends every wait whose work has not begun and refuses new ones. Main thread.
  void close();

 private:
  struct Wait;
  const std::thread::id main_;
  std::function<void(std::function<void()>)> post_;
  std::mutex mutex_;
  std::vector<std::shared_ptr<Wait>> waits_;
  bool closed_ = false;
};

}  // namespace tandrel::shell
