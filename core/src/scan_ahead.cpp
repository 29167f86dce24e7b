/*
 * Runs the walk on a thread of its own, started by the constructor, and passes entries to the scan
 * thread through two vectors. walk() fills walked_ without the lock, and hand_over() moves the
 * entries into ready_ under mutex_. take() then swaps ready_ out to the scan thread. Each side
 * notifies the shared condition variable only when the other has flagged that it waits. The
 * destructor sets stopping_, which ends a blocked hand_over() so the thread can be joined.
 */
#include "scan_ahead.hpp"

#include <utility>

#include "scan_skip.hpp"
#include "tandrel/store.hpp"

namespace tandrel {

WalkAhead::WalkAhead(std::vector<std::filesystem::path> roots, const RootFolders& folders)
    : roots_(std::move(roots)), folders_(folders), thread_([this] { walk(); }) {}

WalkAhead::~WalkAhead() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  // The atomic lets walk() see the stop between items without taking the lock.
  stop_requested_ = true;
  changed_.notify_all();
  thread_.join();
}

void WalkAhead::walk() {
  for (std::size_t i = 0; i < roots_.size(); ++i) {
    RootWalk walk(roots_[i]);
    while (std::optional<WalkItem> item = walk.next()) {
      if (stop_requested_.load(std::memory_order_relaxed)) return;
      add_entry(std::move(*item), i);
      // A batch goes over every HAND_OVER entries, or as soon as one entry exists while take()
      // waits, so a waiting scan thread is not left idle until 64 gather.
      if (walked_.size() >= HAND_OVER || (!walked_.empty() && taker_waits_.load(std::memory_order_relaxed))) {
        hand_over(false);
      }
    }
  }
  // Runs even with walked_ empty, so that ended_ is set and a waiting take() can return ended.
  hand_over(true);
}

void WalkAhead::add_entry(WalkItem item, std::size_t root) {
  WalkedEntry entry;
  switch (item.kind) {
    case WalkItem::Kind::directory:
    case WalkItem::Kind::link:
      return;  // neither kept nor counted
    case WalkItem::Kind::error:
      entry.kind = WalkedEntry::Kind::walk_error;
      entry.root = root;
      entry.text = platform::display_text(item.path);  // empty when the path is not known
      entry.failure = item.error;
      walked_.push_back(std::move(entry));
      return;
    case WalkItem::Kind::file:
      break;
  }
  entry.text = platform::display_text(item.path);
  if (is_skipped_file(item.path, item.size, item.in_clear_folder)) {
    entry.kind = WalkedEntry::Kind::skipped;
  } else if (!platform::is_exact_text(entry.text, item.path)) {
    // Rows keep display texts, and the link run finds its files again by them. A path that is
    // not valid text would come back as another name, possibly another file, so it is left out.
    entry.kind = WalkedEntry::Kind::unrepresentable;
  } else {
    entry.kind = WalkedEntry::Kind::file;
    entry.size = item.size;
    entry.mtime_secs = unix_seconds(item.last_write);
    if (item.identity) {
      entry.identity = file_identity_texts(item.identity->volume_serial, item.identity->file_index);
    } else {
      entry.identity = folders_.identity_of(entry.text);  // a failure leaves it out: NULL in the row
    }
    // Tickets start at 1 and count only kept files, so skipped, unrepresentable and error entries
    // keep ticket 0.
    entry.ticket = ++last_ticket_;
  }
  walked_.push_back(std::move(entry));
}

void WalkAhead::hand_over(bool last) {
  std::unique_lock lock(mutex_);
  walker_waits_ = true;
  // Blocks while LOOK_AHEAD or more entries wait untaken; stopping_ also ends the wait, so the
  // destructor's join cannot hang here.
  changed_.wait(lock, [&] { return stopping_ || ready_.size() < LOOK_AHEAD; });
  walker_waits_ = false;
  if (stopping_) {
    stop_requested_ = true;
    return;
  }
  // When ready_ is empty, a swap moves the whole buffer, and walked_ takes over ready_'s emptied
  // vector.
  if (ready_.empty()) {
    ready_.swap(walked_);
  } else {
    for (WalkedEntry& entry : walked_) ready_.push_back(std::move(entry));
    walked_.clear();
  }
  ended_ = last;
  // The flag is read under the lock and the notify comes after unlocking, so a woken taker does
  // not block at once on the mutex.
  const bool wake = taker_waits_.load(std::memory_order_relaxed);
  lock.unlock();
  if (wake) changed_.notify_all();
}

WalkAhead::Took WalkAhead::take(std::vector<WalkedEntry>& out,
                                std::optional<std::chrono::steady_clock::time_point> until) {
  std::unique_lock lock(mutex_);
  const auto available = [&] { return !ready_.empty() || ended_; };
  taker_waits_ = true;
  bool got = true;
  if (until) {
    got = changed_.wait_until(lock, *until, available);
  } else {
    changed_.wait(lock, available);
  }
  taker_waits_ = false;
  if (!got) return Took::timed_out;
  // Reached only with ended_ set and nothing left: the last hand-over has been taken already.
  if (ready_.empty()) return Took::ended;
  // The swap puts out's old contents into ready_, so out must arrive empty or those entries would
  // be handed over again.
  out.swap(ready_);
  const bool wake = walker_waits_;
  lock.unlock();
  if (wake) changed_.notify_all();
  return Took::entries;
}

}  // namespace tandrel
