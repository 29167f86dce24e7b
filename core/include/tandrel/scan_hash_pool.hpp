// A few threads that read and hash files for one caller thread (the scan's, or the link run's
// reading ahead), which alone touches the database and sends events. Jobs come in batches and are
// taken in that order; each result waits, under its ticket, until the caller takes it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "tandrel/platform.hpp"
#include "tandrel/errors.hpp"
#include "tandrel/hashing.hpp"

namespace tandrel {

class RootFolders;

// Hashing threads for a machine with `cores` processors (0: unknown): 2 to 4, leaving one to the
// scan thread.
unsigned hash_thread_count(unsigned cores);

class HashPool {
 public:
  // Files are named by their display texts, which name them exactly (the scan leaves out paths
  // that are not valid text); a text is far smaller than a path with its parsed components.
  struct Job {
    std::uint64_t ticket;  // names the result
    std::string path;
    bool with_facts = false;  // the file's facts are wanted with its digest
  };
  struct Done {
    std::string path;
    std::expected<Digest, IoError> digest;  // as RootFolders::blake3_of gives it
    // With Job::with_facts: the file's facts, the same before and after the read (nullopt when
    // they were not, or the digest is an error).
    std::optional<platform::FileFacts> facts;
  };

  // The files are read from their scan roots' folders (rooted_files.hpp), which must outlive the pool.
  HashPool(unsigned threads, const RootFolders& roots);
  // Drops the jobs not started and waits for those running.
  ~HashPool();
  HashPool(const HashPool&) = delete;
  HashPool& operator=(const HashPool&) = delete;

  // Queues the batch and leaves `jobs` empty.
  void submit(std::vector<Job>& jobs);
  // The result of a submitted job, waiting for it until `until` (no limit when absent); nullopt
  // when that passed first. Each result is taken once.
  std::optional<Done> take(std::uint64_t ticket,
                           std::optional<std::chrono::steady_clock::time_point> until = std::nullopt);

 private:
  void work();

  const RootFolders& roots_;
  std::mutex mutex_;
  std::condition_variable job_ready_;
  std::condition_variable job_done_;
  std::deque<Job> queue_;
  // One entry per submitted job not yet taken: empty until the job is done.
  std::unordered_map<std::uint64_t, std::optional<Done>> results_;
  unsigned idle_ = 0;           // threads waiting for a job
  bool wake_pending_ = false;   // one of them has been woken and not yet run
  bool waiting_ = false;   // the scan thread waits for a result
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace tandrel
