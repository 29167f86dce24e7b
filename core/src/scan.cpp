// The scan worker's body: resolve, walk, skip, insert, hash, count, report, finish.
#include "tandrel/scan.hpp"

#include <thread>
#include <utility>
#include <vector>

#include "platform/platform.hpp"
#include "rooted_files.hpp"
#include "scan_ahead.hpp"
#include "scan_batch.hpp"
#include "scan_hash_pool.hpp"
#include "scan_hashing.hpp"
#include "tandrel/detection.hpp"
#include "tandrel/errors.hpp"
#include "tandrel/hashing.hpp"
#include "tandrel/store.hpp"

namespace tandrel {

namespace {

using TimePoint = std::chrono::steady_clock::time_point;

constexpr std::string_view UNREPRESENTABLE_PATH_MESSAGE =
    "the path is not valid Unicode text, so the file cannot be linked safely and is left out";

ScanProgress failed_record(std::int64_t scan_id, std::string error) {
  ScanProgress record;
  record.scan_id = scan_id;
  record.phase = ScanPhase::failed;
  record.error = std::move(error);
  return record;
}

std::int64_t now_seconds() { return unix_seconds(platform::precise_now()); }

class ScanRun {
 public:
  ScanRun(Store& store, const ScanJob& job, const MonotonicClock& clock, BatchLimits limits)
      : store_(store),
        job_(job),
        clock_(clock),
        limits_(std::move(limits)),
        hasher_([this](std::uint64_t ticket, std::int64_t file_id) { return stored_hash(ticket, file_id); }) {
    record_.scan_id = job.scan_id;
  }

  // Resolves the folder, walks every root and stores the counters; on success the record is
  // ready to be sent as "done".
  Result<ScanProgress> run() {
    const ResolvedFolder folder = TRY(resolve_storage_folder(job_.root));
    root_texts_ = folder.scan_roots;
    last_send_ = clock_();
    emit_scan_event(job_.sink, ScanEvent::progress, record_);

    TRY(set_up_for_scan(store_));
    statements_.emplace(TRY(ScanStatements::prepare(store_)));
    batch_.emplace(*statements_, limits_);
    // Every file is opened from its root's folder, no link followed on the way.
    folders_.emplace(folder.root_paths);
    pool_.emplace(hash_thread_count(std::thread::hardware_concurrency()), *folders_);
    ahead_.emplace(folder.root_paths, *pool_, *folders_);
    std::vector<WalkedEntry> walked;
    for (;;) {
      const WalkAhead::Took took = ahead_->take(walked, batch_->due());
      if (took == WalkAhead::Took::ended) break;
      if (took == WalkAhead::Took::timed_out) {
        // A slow walk holds no batch open: other connections may want to write.
        TRY(batch_->commit());
        continue;
      }
      for (WalkedEntry& entry : walked) TRY(retire(entry));
      walked.clear();
    }

    record_.phase = ScanPhase::summarizing;
    record_.current_path.clear();
    TRY(batch_->commit());
    // The final status is retried while another program holds the database: a row left
    // "running" stays so until the next start-up closes it.
    TRY(retry_while_busy(store_, [&] {
      return mark_scan_ready(store_, job_.scan_id, now_seconds(), static_cast<std::int64_t>(record_.files_scanned),
                             static_cast<std::int64_t>(record_.files_hashed),
                             static_cast<std::int64_t>(record_.files_skipped),
                             static_cast<std::int64_t>(record_.bytes_scanned));
    }));
    // The rows are committed; moving them from the write-ahead log into the database file is
    // SQLite's business from here, so a checkpoint that cannot finish now costs nothing.
    checkpoint_passive(store_);
    record_.phase = ScanPhase::done;
    return record_;
  }

  void send_done(const ScanProgress& done) {
    emit_progress_throttled(job_.sink, clock_, last_send_, true, done);
  }

  // The error end keeps what the scan wrote before the error.
  void commit_written() {
    if (batch_) (void)batch_->commit();  // a failed commit rolls back; the scan has failed already
  }

 private:
  // One walked item, in walk order: its counters, rows and progress event.
  Result<void> retire(WalkedEntry& entry) {
    switch (entry.kind) {
      case WalkedEntry::Kind::walk_error:
        ++record_.files_skipped;
        // Stored under the scan root; the failing path is inside the message.
        return batch_->insert_scan_error(job_.scan_id, root_texts_[entry.root], entry.text);
      case WalkedEntry::Kind::skipped:
        record_.current_path = std::move(entry.text);
        ++record_.files_skipped;
        return {};
      case WalkedEntry::Kind::unrepresentable:
        record_.current_path = entry.text;
        ++record_.files_skipped;
        return batch_->insert_scan_error(job_.scan_id, entry.text, UNREPRESENTABLE_PATH_MESSAGE);
      case WalkedEntry::Kind::file:
        return retire_file(entry);
    }
    return {};
  }

  Result<void> retire_file(WalkedEntry& entry) {
    record_.current_path = entry.text;
    std::optional<std::string> volume_key;
    std::optional<std::string> file_index;
    if (entry.identity) {
      volume_key = entry.identity->volume_key;
      file_index = entry.identity->file_index;
    }

    // A file that the size-first rule hashes at once goes in with its hash: one write, not two.
    std::optional<std::string> hash;
    if (hasher_.hashes_on_arrival(entry.size)) {
      arrived_ = TRY(take_hash(entry.ticket));
      if (arrived_->digest) hash = *arrived_->digest;
      arrived_ticket_ = entry.ticket;
    }
    Result<std::int64_t> inserted =
        TRY(batch_->insert_file_row(job_.scan_id, entry.text, static_cast<std::int64_t>(entry.size), volume_key,
                                    file_index, entry.mtime_secs, hash));
    if (!inserted) {
      arrived_.reset();  // no row, so the hasher never sees this file
      ++record_.files_skipped;
      return batch_->insert_scan_error(job_.scan_id, entry.text, job_.error_text(inserted.error()));
    }
    ++record_.files_scanned;
    record_.bytes_scanned += entry.size;

    TRY(hasher_.add(entry.ticket, *inserted, entry.size, entry.identity, record_));
    emit_progress_throttled(job_.sink, clock_, last_send_, false, record_);
    return {};
  }

  // What the hashing threads found for a file, waited for without holding a batch open long.
  Result<HashPool::Done> take_hash(std::uint64_t ticket) {
    std::optional<HashPool::Done> done;
    if (const auto due = batch_->due()) done = pool_->take(ticket, *due);
    if (!done) {
      // A long read holds no batch open: other connections may want to write.
      TRY(batch_->commit());
      done = pool_->take(ticket);
    }
    return std::move(*done);
  }

  // The stored outcome of hashing a file: its hash in its row, or a scan error.
  Result<std::optional<std::string>> stored_hash(std::uint64_t ticket, std::int64_t file_id) {
    // The file whose row just went in was read before its row: its hash is in the row already.
    const bool arrived = arrived_ && arrived_ticket_ == ticket;
    HashPool::Done done = arrived ? std::move(*std::exchange(arrived_, std::nullopt)) : TRY(take_hash(ticket));
    if (!done.digest) {
      // An unreadable file is the scan's record, not its failure.
      TRY(batch_->insert_scan_error(job_.scan_id, done.path, job_.error_text(CoreError(std::move(done.digest).error()))));
      return std::optional<std::string>();
    }
    if (!arrived) TRY(batch_->set_file_hash(file_id, *done.digest));
    return std::optional<std::string>(std::move(*done.digest));
  }

  Store& store_;
  const ScanJob& job_;
  const MonotonicClock& clock_;
  BatchLimits limits_;
  ScanProgress record_;
  TimePoint last_send_{};
  std::vector<std::string> root_texts_;  // the resolved folder's scan roots, as listed
  SizeFirstHasher hasher_;
  // The hash result of the file whose row went in with it, until the hasher counts it.
  std::optional<HashPool::Done> arrived_;
  std::uint64_t arrived_ticket_ = 0;

  std::optional<ScanStatements> statements_;
  std::optional<WriteBatch> batch_;
  // Destroyed in reverse order: the walk stops before the hashing threads it feeds, and both
  // before the folders they read from.
  std::optional<RootFolders> folders_;
  std::optional<HashPool> pool_;
  std::optional<WalkAhead> ahead_;
};

}  // namespace

void run_scan(const ScanJob& job) { run_scan(job, [] { return std::chrono::steady_clock::now(); }); }

void run_scan(const ScanJob& job, const MonotonicClock& clock) { run_scan(job, clock, BatchLimits{}); }

void run_scan(const ScanJob& job, const MonotonicClock& clock, const BatchLimits& limits) {
  if (!job.error_text) platform::fail_fast("a scan needs the texts of its errors");
  auto store = open_store(job.db_path);
  if (!store) {
    // Nothing can be written, so the scan's row stays "running".
    emit_scan_event(job.sink, ScanEvent::finished, failed_record(job.scan_id, job.error_text(store.error())));
    if (job.end_hook) job.end_hook();
    return;
  }

  Result<ScanProgress> outcome = [&] {
    ScanRun scan(*store, job, clock, limits);
    Result<ScanProgress> done = scan.run();
    if (done) {
      scan.send_done(*done);
    } else {
      scan.commit_written();
    }
    return done;
  }();

  if (outcome) {
    emit_scan_event(job.sink, ScanEvent::finished, *outcome);
  } else {
    const std::string error = job.error_text(outcome.error());
    // Beyond the retry the failure end has no fallback; the next start-up closes the row.
    (void)retry_while_busy(*store, [&] { return mark_scan_failed(*store, job.scan_id, now_seconds(), error); });
    emit_scan_event(job.sink, ScanEvent::finished, failed_record(job.scan_id, error));
  }
  if (job.end_hook) job.end_hook();
  // The store closes here, after the end hook.
}

}  // namespace tandrel
