// The scan worker's body: resolve, walk, skip, insert, hash, count, report, finish.
#include "tandrel/scan.hpp"

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tandrel/platform.hpp"
#include "tandrel/rooted_files.hpp"
#include "scan_ahead.hpp"
#include "scan_batch.hpp"
#include "tandrel/scan_hash_pool.hpp"
#include "scan_hashing.hpp"
#include "tandrel/detection.hpp"
#include "tandrel/errors.hpp"
#include "tandrel/hashing.hpp"
#include "tandrel/store.hpp"

namespace tandrel {

namespace {

using TimePoint = std::chrono::steady_clock::time_point;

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
        limits_(std::move(limits)) {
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
    pool_.emplace(hash_thread_count(platform::usable_processors()), *folders_);
    ahead_.emplace(folder.root_paths, *folders_);
    TRY(take_walk());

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
  // Takes in every walked item, in walk order, until the walk has ended, and writes their rows.
  // The reads of the entries walked meanwhile are named before a batch's rows are written, so
  // that the hashing threads read them while the rows go in.
  Result<void> take_walk() {
    std::vector<WalkedEntry> walked;
    std::vector<WalkedEntry> next;  // taken and named for reading, their rows still to come
    for (;;) {
      if (next.empty()) {
        WalkAhead::Took took = ahead_->take(walked, std::chrono::steady_clock::now());
        if (took == WalkAhead::Took::timed_out) {
          // Nothing walked yet: the group waits no longer, the walk may be slow.
          TRY(write_group());
          took = ahead_->take(walked, batch_->due());
        }
        if (took == WalkAhead::Took::ended) break;
        if (took == WalkAhead::Took::timed_out) {
          // A slow walk holds no batch open: other connections may want to write.
          TRY(batch_->commit());
          continue;
        }
        name_reads(walked);
      } else {
        walked.swap(next);
      }
      if (ahead_->take(next, std::chrono::steady_clock::now()) == WalkAhead::Took::entries) name_reads(next);
      for (WalkedEntry& entry : walked) TRY(take_in(std::move(entry)));
      walked.clear();
    }
    return write_group();
  }

  // A hash the scan took from the hashing threads before the file's row needed it.
  struct Taken {
    HashPool::Done done;
    std::string hex;      // the digest's text, for the row it goes in with
    bool in_row = false;  // the file's row went in with it
  };

  // Hands the hashing threads what the size-first rule will read of the files just walked, while
  // their rows are still to be written.
  void name_reads(const std::vector<WalkedEntry>& walked) {
    for (const WalkedEntry& entry : walked) {
      if (entry.kind == WalkedEntry::Kind::file) hashing_.plan(entry.ticket, entry.text, entry.size, reads_);
    }
    pool_->submit(reads_);
  }

  // One walked item, in walk order. A file joins the group of rows that go in with one statement;
  // whatever writes another row is written after the group's rows.
  Result<void> take_in(WalkedEntry&& entry) {
    switch (entry.kind) {
      case WalkedEntry::Kind::file:
        return add_to_group(std::move(entry));
      case WalkedEntry::Kind::skipped:
        group_.push_back(std::move(entry));  // counted in walk order, with the group
        return {};
      case WalkedEntry::Kind::walk_error:
      case WalkedEntry::Kind::unrepresentable:
        TRY(write_group());
        return retire(entry);
    }
    return {};
  }

  // A walked item other than a file of the group: its counters and error row.
  Result<void> retire(WalkedEntry& entry) {
    switch (entry.kind) {
      case WalkedEntry::Kind::walk_error:
        ++record_.files_skipped;
        // Stored under the scan root; the failing path is inside the message.
        return batch_->insert_scan_error(job_.scan_id, root_texts_[entry.root],
                                         job_.error_text(error_kind::WalkFailure{entry.text, entry.failure}));
      case WalkedEntry::Kind::skipped:
        record_.current_path = std::move(entry.text);
        ++record_.files_skipped;
        return {};
      case WalkedEntry::Kind::unrepresentable:
        record_.current_path = entry.text;
        ++record_.files_skipped;
        return batch_->insert_scan_error(job_.scan_id, entry.text, job_.error_text(error_kind::UnrepresentablePath{}));
      case WalkedEntry::Kind::file:
        return retire_file(entry);
    }
    return {};
  }

  // What the file is to the size-first rule once the group's rows before it are in.
  SizeFirstHashing::Arrival arrival_in_group(std::uint64_t size) const {
    const SizeFirstHashing::Arrival arrival = hashing_.arrival(size);
    if (arrival != SizeFirstHashing::Arrival::first) return arrival;
    // A second file of a size ends its group, so the group holds at most one before it.
    const bool first_in_group = std::ranges::none_of(
        group_, [&](const WalkedEntry& e) { return e.kind == WalkedEntry::Kind::file && e.size == size; });
    return first_in_group ? SizeFirstHashing::Arrival::first : SizeFirstHashing::Arrival::second;
  }

  Result<void> add_to_group(WalkedEntry&& entry) {
    const SizeFirstHashing::Arrival arrival = arrival_in_group(entry.size);
    bool unreadable = false;
    if (arrival != SizeFirstHashing::Arrival::first) {
      // Hashed at once: the row goes in with its hash, one write, not two.
      unreadable = !TRY(take_early(entry.ticket))->done.digest;
    }
    group_.push_back(std::move(entry));
    ++group_files_;
    // The group ends where a file's hashing writes more than its own row (the first file's hash,
    // a scan error), so that a failure of that write leaves no row of a file after it; and where
    // the batch's row limit would.
    if (group_files_ >= std::min(ScanStatements::MAX_ROWS_AT_ONCE, batch_->room()) ||
        arrival == SizeFirstHashing::Arrival::second || unreadable) {
      return write_group();
    }
    return {};
  }

  // Writes the group's rows with one statement, then counts its items in walk order.
  Result<void> write_group() {
    std::vector<WalkedEntry> entries = std::exchange(group_, {});
    group_.reserve(ScanStatements::MAX_ROWS_AT_ONCE);
    group_files_ = 0;
    rows_.clear();
    for (const WalkedEntry& entry : entries) {
      if (entry.kind == WalkedEntry::Kind::file) rows_.push_back(row_values(entry));
    }
    if (rows_.empty()) {
      for (WalkedEntry& entry : entries) TRY(retire(entry));
      return {};
    }
    const RowsWritten written = TRY(batch_->insert_file_rows(job_.scan_id, rows_));
    rows_.clear();
    if (written.refusal) {
      // A refused row undid the group's rows: they go in one by one, as the walk gave them, and
      // only the refused one is left out.
      for (WalkedEntry& entry : entries) TRY(retire(entry));
      return {};
    }
    std::int64_t id = written.first_id;
    for (WalkedEntry& entry : entries) {
      if (entry.kind != WalkedEntry::Kind::file) {
        TRY(retire(entry));
        continue;
      }
      if (auto taken = taken_.find(entry.ticket); taken != taken_.end()) {
        taken->second.in_row = taken->second.done.digest.has_value();
      }
      record_.current_path = std::move(entry.text);
      TRY(count_file(entry, id++));
    }
    return {};
  }

  // A file's row as the group writes it, with its hash when the scan has taken it already.
  FileRowValues row_values(const WalkedEntry& entry) const {
    FileRowValues row;
    row.path = entry.text;
    row.size = static_cast<std::int64_t>(entry.size);
    row.mtime_secs = entry.mtime_secs;
    if (entry.identity) {
      row.volume_key = entry.identity->volume_key;
      row.file_index = entry.identity->file_index;
    }
    if (auto taken = taken_.find(entry.ticket); taken != taken_.end() && taken->second.done.digest) {
      row.blake3_hex = taken->second.hex;
    }
    return row;
  }

  // A file on its own: its row alone, after the rows before it.
  Result<void> retire_file(WalkedEntry& entry) {
    record_.current_path = entry.text;
    std::optional<std::string> volume_key;
    std::optional<std::string> file_index;
    if (entry.identity) {
      volume_key = entry.identity->volume_key;
      file_index = entry.identity->file_index;
    }
    std::optional<std::string> hash;
    Taken* taken = nullptr;
    if (hashing_.arrival(entry.size) != SizeFirstHashing::Arrival::first) {
      taken = TRY(take_early(entry.ticket));
      if (taken->done.digest) hash = taken->hex;
    }
    RowsWritten written =
        TRY(batch_->insert_file_row(job_.scan_id, entry.text, static_cast<std::int64_t>(entry.size), volume_key,
                                    file_index, entry.mtime_secs, hash));
    if (written.refusal) {
      if (taken) taken_.erase(entry.ticket);  // no row, so its hash is never asked for
      ++record_.files_skipped;
      return batch_->insert_scan_error(job_.scan_id, entry.text, job_.error_text(*written.refusal));
    }
    if (taken) taken->in_row = hash.has_value();
    return count_file(entry, written.first_id);
  }

  // A file whose row `file_id` is in: its counters, its hashing and its progress event.
  Result<void> count_file(const WalkedEntry& entry, std::int64_t file_id) {
    ++record_.files_scanned;
    record_.bytes_scanned += entry.size;
    const SizeFirstHashing::RowHashes hashes = hashing_.row_in(entry.ticket, file_id, entry.size, entry.identity);
    if (hashes.self) {
      record_.phase = ScanPhase::hashing;
      if (hashes.earlier) TRY(store_hash(*hashes.earlier, entry.size));
      TRY(store_hash(*hashes.self, entry.size));
    }
    emit_progress_throttled(job_.sink, clock_, last_send_, false, record_);
    return {};
  }

  // The hashing threads' result for a file, kept until its row and its count are done.
  Result<Taken*> take_early(std::uint64_t ticket) {
    if (auto found = taken_.find(ticket); found != taken_.end()) return &found->second;
    HashPool::Done done = TRY(take_hash(ticket));
    std::string hex = done.digest ? digest_hex(*done.digest) : std::string();
    return &taken_.emplace(ticket, Taken{std::move(done), std::move(hex), false}).first->second;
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

  // Stores the outcome of hashing a file of `size` whose row is in: its hash in its row (unless
  // the row went in with it) and in the counters, or a scan error.
  Result<void> store_hash(const SizeFirstHashing::ToHash& file, std::uint64_t size) {
    Taken taken;
    if (auto found = taken_.find(file.ticket); found != taken_.end()) {
      taken = std::move(found->second);
      taken_.erase(found);
    } else {
      taken.done = TRY(take_hash(file.ticket));
    }
    HashPool::Done& done = taken.done;
    if (!done.digest) {
      // An unreadable file is the scan's record, not its failure.
      return batch_->insert_scan_error(job_.scan_id, done.path,
                                       job_.error_text(CoreError(std::move(done.digest).error())));
    }
    if (!taken.in_row) TRY(batch_->set_file_hash(file.file_id, digest_hex(*done.digest)));
    hashing_.count_hashed(file, *done.digest, size, record_);
    return {};
  }

  Store& store_;
  const ScanJob& job_;
  const MonotonicClock& clock_;
  BatchLimits limits_;
  ScanProgress record_;
  TimePoint last_send_{};
  std::vector<std::string> root_texts_;  // the resolved folder's scan roots, as listed
  SizeFirstHashing hashing_;
  std::vector<HashPool::Job> reads_;  // named by the size-first rule, handed to the pool at once
  // Hashes taken before the rule asks for them, by ticket: those of the files that went in with
  // their rows, until they are counted.
  std::unordered_map<std::uint64_t, Taken> taken_;
  // The walked items whose rows go in together (files, and skipped files counted between them),
  // how many of them are files, and their rows while they go in.
  std::vector<WalkedEntry> group_;
  std::size_t group_files_ = 0;
  std::vector<FileRowValues> rows_;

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
