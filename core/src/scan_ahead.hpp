// The walk side of a scan, on a thread of its own: it walks the scan roots ahead of the scan
// thread, applies the skip rules and reads each kept file's identity (from the walk's own reading
// where the system tells it there, else by opening the file from its root's folder). The scan
// thread takes the walked items in walk order, names the reads the size-first rule calls for, and
// alone writes rows and sends events; the walk touches no database and reads no content.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tandrel/platform.hpp"
#include "tandrel/rooted_files.hpp"
#include "scan_walk.hpp"
#include "tandrel/hashing.hpp"

namespace tandrel {

// Entries handed over at once, unless the scan thread waits for them: each hand-over may wake it.
inline constexpr std::size_t HAND_OVER = 64;
// Entries walked ahead of the rows at most; bounds the memory of the look-ahead.
inline constexpr std::size_t LOOK_AHEAD = 1024;
// While the scan thread writes one entry's row, the walk is at most this many entries further
// (the two takes the scan thread holds, what waits for it, and what the walk has not handed over
// yet); the scan thread has named no file beyond it for reading.
inline constexpr std::size_t MAX_WALK_LEAD = 3 * LOOK_AHEAD + 4 * HAND_OVER;

// One walk item that counts for the scan, from its walk to its row.
struct WalkedEntry {
  enum class Kind : std::uint8_t {
    walk_error,       // `text` is the failing path (may be empty), `failure` its call; stored under scan root `root`
    skipped,          // a skip rule's file
    unrepresentable,  // a file whose path is not valid text
    file,             // a file that gets a row
  };
  Kind kind = Kind::file;
  std::size_t root = 0;
  std::string text;  // a file's display path, or a walk error's text
  std::uint64_t size = 0;
  std::int64_t mtime_secs = 0;
  std::optional<FileIdentity> identity;  // none when it could not be read
  std::uint64_t ticket = 0;              // names the file's hash job
  platform::Error failure;               // a walk error's failed call
};

class WalkAhead {
 public:
  // Starts walking `roots` (in order) at once; identities the walk does not tell are read from
  // the roots' folders `folders`, which must outlive the walk.
  WalkAhead(std::vector<std::filesystem::path> roots, const RootFolders& folders);
  // Stops the walk where it is and waits for its thread.
  ~WalkAhead();
  WalkAhead(const WalkAhead&) = delete;
  WalkAhead& operator=(const WalkAhead&) = delete;

  enum class Took : std::uint8_t { entries, timed_out, ended };
  // Moves the entries walked so far, in walk order, into `out` (which must be empty), waiting
  // for some until `until` (no limit when absent). `ended` once every entry has been taken.
  Took take(std::vector<WalkedEntry>& out, std::optional<std::chrono::steady_clock::time_point> until);

 private:
  void walk();
  // Turns a walk item that counts for the scan into its entry.
  void add_entry(WalkItem item, std::size_t root);
  // Hands the walked entries over; waits while the scan thread is far behind.
  void hand_over(bool last);

  const std::vector<std::filesystem::path> roots_;
  const RootFolders& folders_;

  // The walk thread's own state.
  std::vector<WalkedEntry> walked_;
  std::uint64_t last_ticket_ = 0;

  // Shared with the scan thread.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<WalkedEntry> ready_;
  bool ended_ = false;
  bool stopping_ = false;
  bool walker_waits_ = false;
  // Also read by the walk thread between items, without the lock.
  std::atomic<bool> taker_waits_ = false;
  std::atomic<bool> stop_requested_ = false;

  std::thread thread_;  // last: starts once everything above exists
};

}  // namespace tandrel
