#include "tandrel/link_run.hpp"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.hpp"
#include "scan_hash_pool.hpp"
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

bool is_accepted_status(const std::optional<std::string>& status) {
  using namespace scan_status_text;
  return status && (*status == READY || *status == PREVIEWED || *status == LINKING || *status == DONE);
}

CoreError changed_since_scan(std::string_view path_text) {
  return error_kind::Message{std::string(FILE_CHANGED_PREFIX) + std::string(path_text)};
}

// The cheap first test: the size and whole-second last-write time the scan stored.
bool matches_scanned_row(const FileRow& row) {
  const auto now = platform::metadata(platform::path_from_text(row.path));
  return now && now->size == static_cast<std::uint64_t>(row.size) &&
         unix_seconds(now->last_write) == row.mtime_secs;
}

// The file's content now, as file_blake3 read it, against the hash its group was planned with.
Result<void> holds_content(const FileRow& row, const std::expected<std::string, IoError>& digest,
                           std::string_view group_hash) {
  if (!digest) return std::unexpected(read_error(platform::path_from_text(row.path), digest.error()));
  if (*digest != group_hash) return std::unexpected(changed_since_scan(row.path));
  return {};
}

Result<void> holds_content(const FileRow& row, std::string_view group_hash) {
  return holds_content(row, file_blake3(platform::path_from_text(row.path)), group_hash);
}

// What a swap must find before it replaces anything: the hashes date from the scan, and a copy or
// surviving copy written since (even at the same size within the same second, or with its time
// put back) no longer holds its group's content, so swapping would throw that content away. The
// surviving copy's content is read once per group: the plan keeps a group's operations together.
// A large one is read on a second thread beside the copy (READ_BESIDE_BYTES): both within the
// operation's own check, so neither file is read before its operation's turn.
class ContentCheck {
 public:
  explicit ContentCheck(const std::vector<FileRow>& rows) {
    for (const FileRow& row : rows) rows_.emplace(row.path, &row);
  }

  Result<void> operator()(const LinkOp& op) {
    const FileRow& canonical = *rows_.at(op.canonical_path);
    const FileRow& target = *rows_.at(op.target_path);
    if (!matches_scanned_row(target)) return std::unexpected(changed_since_scan(target.path));
    if (!matches_scanned_row(canonical)) return std::unexpected(changed_since_scan(canonical.path));
    if (checked_canonical_ == &canonical) {
      TRY(holds_content(target, op.group_hash));
      return canonical_outcome_;
    }
    if (canonical.size < READ_BESIDE_BYTES) {
      TRY(holds_content(target, op.group_hash));
      return read_canonical(canonical, file_blake3(platform::path_from_text(canonical.path)), op.group_hash);
    }
    const std::uint64_t ticket = next_ticket_++;
    std::vector<HashPool::Job> job{{ticket, canonical.path}};
    if (!canonical_reader_) canonical_reader_.emplace(1);
    canonical_reader_->submit(job);
    const Result<void> target_outcome = holds_content(target, op.group_hash);
    auto canonical_digest = std::move(canonical_reader_->take(ticket)->digest);
    const Result<void> canonical_outcome = read_canonical(canonical, canonical_digest, op.group_hash);
    TRY(target_outcome);
    return canonical_outcome;
  }

 private:
  Result<void> read_canonical(const FileRow& canonical, const std::expected<std::string, IoError>& digest,
                              std::string_view group_hash) {
    checked_canonical_ = &canonical;
    canonical_outcome_ = holds_content(canonical, digest, group_hash);
    return canonical_outcome_;
  }

  std::map<std::string_view, const FileRow*> rows_;
  std::optional<HashPool> canonical_reader_;  // started for the first large surviving copy
  std::uint64_t next_ticket_ = 0;
  const FileRow* checked_canonical_ = nullptr;  // the surviving copy whose content was read last
  Result<void> canonical_outcome_;
};

}  // namespace

Result<LinkSummary> confirm_hard_link(AppState& state, std::int64_t scan_id, bool confirmed,
                                      std::string_view product_url) {
  TRY(begin_operation(state));
  const OperationHold hold(state);
  auto store = TRY(open_store(state.db_path));
  if (!confirmed) return std::unexpected(error_kind::ConfirmFirst{});
  if (!is_accepted_status(TRY(scan_status(store, scan_id)))) return std::unexpected(error_kind::PreviewNotReady{});

  const std::vector<FileRow> rows = TRY(hashed_files(store, scan_id));
  const std::vector<LinkOp> plan = plan_links(rows);
  ContentCheck content_check(rows);

  // One commit per operation: the log is copied to the database file once at the end, not every
  // few hundred operations.
  TRY(defer_checkpoints(store));
  auto link_op_rows = TRY(LinkOpStatement::prepare(store));
  TRY(delete_link_ops(store, scan_id));
  TRY(set_scan_status(store, scan_id, scan_status_text::LINKING));

  LinkSummary summary;
  summary.scan_id = scan_id;
  summary.product_url = std::string(product_url);
  summary.qr_svg = qr_svg(product_url).value_or("");

  std::set<std::string_view> linked_hashes;
  for (const LinkOp& op : plan) {
    if (op.already_linked) {
      TRY(link_op_rows.insert(scan_id, op.group_hash, op.canonical_path, op.target_path,
                              link_status_text::ALREADY_LINKED, std::nullopt, 0));
      ++summary.ops_skipped;
      continue;
    }
    const auto swapped = hard_link_swap(platform::path_from_text(op.canonical_path),
                                        platform::path_from_text(op.target_path), [&] { return content_check(op); });
    if (swapped) {
      TRY(link_op_rows.insert(scan_id, op.group_hash, op.canonical_path, op.target_path, link_status_text::SUCCESS,
                              std::nullopt, static_cast<std::int64_t>(*swapped)));
      ++summary.ops_ok;
      summary.bytes_reclaimed += *swapped;
      linked_hashes.insert(op.group_hash);
    } else {
      const std::string message = format_core_error(swapped.error());
      TRY(link_op_rows.insert(scan_id, op.group_hash, op.canonical_path, op.target_path, link_status_text::FAILED,
                              message, 0));
      ++summary.ops_failed;
      summary.errors.push_back(op.target_path + ": " + message);
    }
  }
  summary.groups_linked = linked_hashes.size();

  TRY(set_scan_status(store, scan_id, scan_status_text::DONE));
  checkpoint_passive(store);
  return summary;
}

}  // namespace tandrel
