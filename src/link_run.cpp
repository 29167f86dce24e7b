#include "tandrel/link_run.hpp"

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tandrel/platform.hpp"
#include "link_reads_ahead.hpp"
#include "tandrel/rooted_files.hpp"
#include "tandrel/detection.hpp"
#include "tandrel/hashing.hpp"
#include "tandrel/link_swap.hpp"
#include "tandrel/planner.hpp"
#include "tandrel/qr_code.hpp"
#include "tandrel/store.hpp"

namespace tandrel {
namespace {

// Clears the busy flag when the run ends, whichever way it ends.
class OperationHold {
 public:
  explicit OperationHold(AppState& state) : state_(state) {}
  OperationHold(const OperationHold&) = delete;
  OperationHold& operator=(const OperationHold&) = delete;
  ~OperationHold() { end_operation(state_); }

 private:
  AppState& state_;
};

bool is_accepted_status(const std::optional<ScanStatus>& status) {
  using enum ScanStatus;
  return status && (*status == ready || *status == previewed || *status == linking || *status == done);
}

// The roots the scan walked: its chosen folder resolved again. None when it no longer resolves;
// every planned file then lies outside them and is left alone.
Result<std::vector<std::filesystem::path>> scan_roots_of(Store& store, std::int64_t scan_id) {
  const std::string chosen = TRY(scan_root_path(store, scan_id));
  auto resolved = resolve_storage_folder(platform::path_from_text(chosen));
  if (!resolved) return std::vector<std::filesystem::path>();
  return std::move(resolved->root_paths);
}

// An open file against its row: the very file the scan recorded, with the size and
// whole-second last-write time it stored.
Result<void> matches_row(const OpenCopy& copy, const FileRow& row) {
  if (!is_recorded_file(copy, row.volume_key, row.file_index)) {
    return std::unexpected(error_kind::NotRecordedFile{copy.path});
  }
  if (copy.facts.size != static_cast<std::uint64_t>(row.size) || unix_seconds(copy.facts.last_write) != row.mtime_secs) {
    return std::unexpected(changed_since_scan(copy.path));
  }
  return {};
}

// A hash read from a file against the hash its group was planned with.
Result<void> holds_content(const OpenCopy& copy, const Result<std::string>& digest, std::string_view group_hash) {
  if (!digest) return std::unexpected(digest.error());
  if (*digest != group_hash) return std::unexpected(changed_since_scan(copy.path));
  return {};
}

// The content of a file just opened: the reading ahead's when it read this file as it stands (the
// same facts before and after it as the run's open found), else read now.
Result<std::string> content_of(OpenCopy& copy, const std::optional<HashPool::Done>& ahead) {
  if (ahead && ahead->path == copy.path && ahead->facts && *ahead->facts == copy.facts) return digest_hex(*ahead->digest);
  return read_unchanged(copy, copy.facts);
}

// A group's surviving copy, open for all of the group's operations. Its content is read again
// before a swap whenever its facts have moved since its last reading: a write in place, even at the
// same size with its time put back, moves its change time; so does each swap's new name for it,
// which a write cannot be told apart from.
class Survivor {
 public:
  Survivor(RootedFiles& files, const FileRow& row, std::optional<HashPool::Done> ahead)
      : path_(row.path), copy_(files.open(row.path)), ahead_(std::move(ahead)) {
    if (copy_) {
      if (auto matches = matches_row(*copy_, row); !matches) copy_ = std::unexpected(std::move(matches).error());
    }
  }

  const std::string& path_text() const { return path_; }
  Result<OpenCopy>& copy() { return copy_; }

  // Whether it holds the group's content now, read (again) when its facts call for it.
  Result<void> vouch(std::string_view group_hash) {
    if (!read_) {
      read_ = true;
      outcome_ = holds_content(*copy_, content_of(*copy_, ahead_), group_hash);
      return outcome_;
    }
    const platform::FileFacts now = TRY(facts_now(*copy_));
    if (now == copy_->facts) return outcome_;
    outcome_ = holds_content(*copy_, read_unchanged(*copy_, now), group_hash);
    return outcome_;
  }

 private:
  std::string path_;
  Result<OpenCopy> copy_;
  std::optional<HashPool::Done> ahead_;  // its first reading, done ahead
  bool read_ = false;
  Result<void> outcome_;
};

// One planned operation that is not already linked: the byte count or the reason it was left
// alone. What the swap must find before it replaces anything: both files still what the scan
// recorded and holding the group's content, read with their facts unchanged across the read.
Result<std::uint64_t> link_one(RootedFiles& files, Survivor& survivor, const LinkOp& op, const FileRow& target_row,
                               const std::optional<HashPool::Done>& target_ahead) {
  if (!survivor.copy()) return std::unexpected(survivor.copy().error());
  OpenCopy target = TRY(files.open(op.target_path));
  return hard_link_swap(*survivor.copy(), target, [&]() -> Result<void> {
    TRY(matches_row(target, target_row));
    TRY(holds_content(target, content_of(target, target_ahead), op.group_hash));
    return survivor.vouch(op.group_hash);
  });
}

}  // namespace

Result<LinkSummary> confirm_hard_link(AppState& state, std::int64_t scan_id, bool confirmed,
                                      std::string_view product_url) {
  TRY(begin_operation(state, Operation::link_run));
  const OperationHold hold(state);
  auto store = TRY(open_store(state.db_path));
  if (!confirmed) return std::unexpected(error_kind::ConfirmFirst{});
  if (!is_accepted_status(TRY(scan_status(store, scan_id)))) return std::unexpected(error_kind::PreviewNotReady{});

  const std::vector<FileRow> rows = TRY(hashed_files(store, scan_id));
  const std::vector<LinkOp> plan = plan_links(rows);
  std::map<std::string_view, const FileRow*> row_of;
  for (const FileRow& row : rows) row_of.emplace(row.path, &row);
  RootedFiles files(TRY(scan_roots_of(store, scan_id)));

  // One commit per operation, through one kept statement: the log is copied to the database file
  // once at the end, not every few hundred operations. A commit in the write-ahead log with
  // synchronous NORMAL waits for no disk: the row is in the system's cache of the log when the
  // commit returns, so it survives the program's crash; a power loss may lose the last rows, never
  // the database. FULL would wait for the disk at every operation, and OFF saves nothing more here.
  TRY(defer_checkpoints(store));
  auto link_op_rows = TRY(LinkOpStatement::prepare(store));
  TRY(delete_link_ops(store, scan_id));
  TRY(set_scan_status(store, scan_id, ScanStatus::linking));

  LinkSummary summary;
  summary.scan_id = scan_id;
  summary.product_url = std::string(product_url);
  summary.qr_svg = qr_svg(product_url).value_or("");

  std::set<std::string_view> linked_hashes;
  LinkReadsAhead ahead(plan, files.roots());
  // The plan keeps a group's operations together: its surviving copy stays open for all of them.
  std::optional<Survivor> survivor;
  for (const LinkOp& op : plan) {
    if (op.already_linked) {
      TRY(link_op_rows.insert(scan_id, op.group_hash, op.canonical_path, op.target_path,
                              LinkOpStatus::already_linked, std::nullopt, 0));
      ++summary.ops_skipped;
      continue;
    }
    if (!survivor || survivor->path_text() != op.canonical_path) {
      survivor.reset();  // closes the last group's surviving copy first
      survivor.emplace(files, *row_of.at(op.canonical_path), ahead.next());
    }
    const auto swapped = link_one(files, *survivor, op, *row_of.at(op.target_path), ahead.next());
    if (swapped) {
      TRY(link_op_rows.insert(scan_id, op.group_hash, op.canonical_path, op.target_path, LinkOpStatus::success,
                              std::nullopt, static_cast<std::int64_t>(*swapped)));
      ++summary.ops_ok;
      summary.bytes_reclaimed += *swapped;
      linked_hashes.insert(op.group_hash);
    } else {
      const std::string message = format_core_error(swapped.error());
      TRY(link_op_rows.insert(scan_id, op.group_hash, op.canonical_path, op.target_path, LinkOpStatus::failed,
                              message, 0));
      ++summary.ops_failed;
      summary.errors.push_back(op.target_path + ": " + message);
    }
  }
  summary.groups_linked = linked_hashes.size();

  TRY(set_scan_status(store, scan_id, ScanStatus::done));
  checkpoint_passive(store);
  return summary;
}

}  // namespace tandrel
