#include "tandrel/scan_hash_pool.hpp"

#include <blake3.h>

#include <algorithm>
#include <memory>
#include <span>
#include <utility>

#include "tandrel/platform.hpp"
#include "tandrel/rooted_files.hpp"

namespace tandrel {

unsigned hash_thread_count(unsigned cores) { return std::clamp(cores, 3u, 5u) - 1; }

HashPool::HashPool(unsigned threads, const RootFolders& roots) : roots_(roots) {
  // BLAKE3 learns the processor's features on its first use and keeps them in a global it writes
  // without synchronisation: that first use happens here, before any hashing thread runs.
  blake3_hasher warm_up;
  blake3_hasher_init(&warm_up);
  std::uint8_t digest[BLAKE3_OUT_LEN];
  blake3_hasher_finalize(&warm_up, digest, sizeof digest);

  threads_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

HashPool::~HashPool() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    queue_.clear();
  }
  job_ready_.notify_all();
  for (auto& thread : threads_) thread.join();
}

void HashPool::submit(std::vector<Job>& jobs) {
  if (jobs.empty()) return;
  bool wake = false;
  {
    const std::lock_guard lock(mutex_);
    for (Job& job : jobs) {
      results_.try_emplace(job.ticket);
      queue_.push_back(std::move(job));
    }
    // A wake-up costs the waker more than hashing a small file: the scan thread wakes one
    // thread, and each woken thread wakes the next while work is left (see work()).
    wake = idle_ > 0 && !wake_pending_;
    wake_pending_ = wake_pending_ || wake;
  }
  jobs.clear();
  if (wake) job_ready_.notify_one();
}

std::optional<HashPool::Done> HashPool::take(std::uint64_t ticket,
                                             std::optional<std::chrono::steady_clock::time_point> until) {
  std::unique_lock lock(mutex_);
  const auto found = results_.find(ticket);
  // Waiting for a job nobody submitted would never end.
  if (found == results_.end()) platform::fail_fast("scan: a hash was awaited that was never asked for");
  // Entries are nodes: the reference outlives a rehash, unlike the iterator.
  std::optional<Done>& slot = found->second;
  const auto finished = [&] { return slot.has_value(); };
  waiting_ = true;
  bool in = true;
  if (until) {
    in = job_done_.wait_until(lock, *until, finished);
  } else {
    job_done_.wait(lock, finished);
  }
  waiting_ = false;
  if (!in) return std::nullopt;
  Done done = std::move(*slot);
  results_.erase(ticket);
  return done;
}

void HashPool::work() {
  // One read buffer for every file of this thread: allocating and freeing 64 KiB per file made
  // the allocator consolidate its heap each time, which cost more than reading a small file.
  const auto buffer = std::make_unique_for_overwrite<std::byte[]>(HASH_CHUNK_SIZE);
  std::unique_lock lock(mutex_);
  for (;;) {
    while (!stopping_ && queue_.empty()) {
      ++idle_;
      job_ready_.wait(lock);
      --idle_;
      wake_pending_ = false;  // whoever wakes, the next submit may wake another
    }
    if (stopping_) return;
    Job job = std::move(queue_.front());
    queue_.pop_front();
    if (!queue_.empty() && idle_ > 0 && !wake_pending_) {
      wake_pending_ = true;
      job_ready_.notify_one();
    }
    lock.unlock();
    Done done{std::move(job.path), {}, std::nullopt};
    const std::span read_buffer(buffer.get(), HASH_CHUNK_SIZE);
    done.digest = job.with_facts ? roots_.blake3_of(done.path, read_buffer, done.facts)
                                 : roots_.blake3_of(done.path, read_buffer);
    lock.lock();
    // The entry was made by submit and stays until its result is taken.
    results_[job.ticket] = std::move(done);
    // Only the scan thread waits for results, and only sometimes.
    if (waiting_) job_done_.notify_one();
  }
}

}  // namespace tandrel
