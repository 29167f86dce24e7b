// The scan worker's body: resolve, walk, skip, insert, hash, count, report, finish.
#include "tandrel/scan.hpp"

#include <utility>

#include "platform/platform.hpp"
#include "scan_hashing.hpp"
#include "scan_skip.hpp"
#include "scan_walk.hpp"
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
  ScanRun(Store& store, const ScanJob& job, const MonotonicClock& clock)
      : store_(store), job_(job), clock_(clock), hasher_(store, job.scan_id) {
    record_.scan_id = job.scan_id;
  }

  // Resolves the folder, walks every root and stores the counters; on success the record is
  // ready to be sent as "done".
  Result<ScanProgress> run() {
    const ResolvedFolder folder = TRY(resolve_storage_folder(job_.root));
    last_send_ = clock_();
    emit_scan_event(job_.sink, SCAN_PROGRESS_EVENT, record_);

    for (std::size_t i = 0; i < folder.root_paths.size(); ++i) {
      TRY(walk_root(folder.root_paths[i], folder.scan_roots[i]));
    }

    record_.phase = ScanPhase::summarizing;
    record_.current_path.clear();
    // The final status is retried while another program holds the database: a row left
    // "running" stays so until the next start-up closes it.
    TRY(retry_while_busy(store_, [&] {
      return mark_scan_ready(store_, job_.scan_id, now_seconds(), static_cast<std::int64_t>(record_.files_scanned),
                             static_cast<std::int64_t>(record_.files_hashed),
                             static_cast<std::int64_t>(record_.files_skipped),
                             static_cast<std::int64_t>(record_.bytes_scanned));
    }));
    record_.phase = ScanPhase::done;
    return record_;
  }

  void send_done(const ScanProgress& done) {
    emit_progress_throttled(job_.sink, clock_, last_send_, true, done);
  }

 private:
  Result<void> walk_root(const std::filesystem::path& root, const std::string& root_text) {
    RootWalk walk(root);
    while (std::optional<WalkItem> item = walk.next()) {
      switch (item->kind) {
        case WalkItem::Kind::error:
          ++record_.files_skipped;
          // Stored under the scan root; the failing path is inside the message.
          TRY(insert_scan_error(store_, job_.scan_id, root_text, item->error));
          break;
        case WalkItem::Kind::directory:
        case WalkItem::Kind::link:
          break;
        case WalkItem::Kind::file:
          TRY(take_file(item->path, item->size));
          break;
      }
    }
    return {};
  }

  Result<void> take_file(const std::filesystem::path& path, std::uint64_t size) {
    const std::string path_text = platform::display_text(path);
    record_.current_path = path_text;
    if (is_skipped_file(path, size)) {
      ++record_.files_skipped;
      return {};
    }
    // Rows keep display texts, and the link run finds its files again by them. A path that is
    // not valid text would come back as another name, possibly another file, so it is left out.
    if (platform::path_from_text(path_text) != path) {
      ++record_.files_skipped;
      TRY(insert_scan_error(store_, job_.scan_id, path_text, UNREPRESENTABLE_PATH_MESSAGE));
      return {};
    }

    std::optional<std::string> volume_key;
    std::optional<std::string> file_index;
    if (auto identity = file_identity(path)) {
      volume_key = std::move(identity->volume_key);
      file_index = std::move(identity->file_index);
    }
    std::int64_t mtime_secs = 0;
    if (auto meta = platform::metadata(path)) mtime_secs = unix_seconds(meta->last_write);

    if (auto inserted = insert_file_row(store_, job_.scan_id, path_text, static_cast<std::int64_t>(size), volume_key,
                                        file_index, mtime_secs);
        !inserted) {
      ++record_.files_skipped;
      TRY(insert_scan_error(store_, job_.scan_id, path_text, format_core_error(inserted.error())));
      return {};
    }
    const std::int64_t file_id = last_insert_rowid(store_);
    ++record_.files_scanned;
    record_.bytes_scanned += size;

    TRY(hasher_.add(path, file_id, size, record_));
    emit_progress_throttled(job_.sink, clock_, last_send_, false, record_);
    return {};
  }

  Store& store_;
  const ScanJob& job_;
  const MonotonicClock& clock_;
  SizeFirstHasher hasher_;
  ScanProgress record_;
  TimePoint last_send_{};
};

}  // namespace

void run_scan(const ScanJob& job) { run_scan(job, [] { return std::chrono::steady_clock::now(); }); }

void run_scan(const ScanJob& job, const MonotonicClock& clock) {
  auto store = open_store(job.db_path);
  if (!store) {
    // Nothing can be written, so the scan's row stays "running".
    emit_scan_event(job.sink, SCAN_FINISHED_EVENT, failed_record(job.scan_id, format_core_error(store.error())));
    if (job.end_hook) job.end_hook();
    return;
  }

  Result<ScanProgress> outcome = [&] {
    ScanRun scan(*store, job, clock);
    Result<ScanProgress> done = scan.run();
    if (done) scan.send_done(*done);
    return done;
  }();

  if (outcome) {
    emit_scan_event(job.sink, SCAN_FINISHED_EVENT, *outcome);
  } else {
    const std::string error = format_core_error(outcome.error());
    // Beyond the retry the failure end has no fallback; the next start-up closes the row.
    (void)retry_while_busy(*store, [&] { return mark_scan_failed(*store, job.scan_id, now_seconds(), error); });
    emit_scan_event(job.sink, SCAN_FINISHED_EVENT, failed_record(job.scan_id, error));
  }
  if (job.end_hook) job.end_hook();
  // The store closes here, after the end hook.
}

}  // namespace tandrel
