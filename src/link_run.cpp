#include "tandrel/link_run.hpp"

#include <map>
#include <optional>
#include <set>

#include "platform/platform.hpp"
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

bool is_accepted_status(const std::optional<std::string>& status) {
  using namespace scan_status_text;
  return status && (*status == READY || *status == PREVIEWED || *status == LINKING || *status == DONE);
}

bool matches_scanned_row(const FileRow& row) {
  const auto now = platform::metadata(platform::path_from_text(row.path));
  return now && now->size == static_cast<std::uint64_t>(row.size) &&
         unix_seconds(now->last_write) == row.mtime_secs;
}

// The hashes date from the scan: a copy or surviving copy written since may no longer hold its
// group's content, and swapping would throw that content away. Gives the path that changed.
std::optional<std::string> changed_since_scan(const FileRow& canonical, const FileRow& target) {
  if (!matches_scanned_row(target)) return target.path;
  if (!matches_scanned_row(canonical)) return canonical.path;
  return std::nullopt;
}

Result<std::uint64_t> checked_swap(const LinkOp& op, const std::map<std::string_view, const FileRow*>& rows) {
  const auto canonical = platform::path_from_text(op.canonical_path);
  const auto target = platform::path_from_text(op.target_path);
  if (!denote_one_file(canonical, target)) {
    if (auto changed = changed_since_scan(*rows.at(op.canonical_path), *rows.at(op.target_path))) {
      return std::unexpected(error_kind::Message{std::string(FILE_CHANGED_PREFIX) + *changed});
    }
  }
  return hard_link_swap(canonical, target);
}

}  // namespace

void write_json(JsonWriter& out, const LinkSummary& summary) {
  out.begin_object();
  write_scan_id_field(out, summary.scan_id);
  out.field("groupsLinked", summary.groups_linked)
      .field("opsOk", summary.ops_ok)
      .field("opsFailed", summary.ops_failed)
      .field("opsSkipped", summary.ops_skipped)
      .field("bytesReclaimed", summary.bytes_reclaimed)
      .field("errors", summary.errors)
      .field("productUrl", std::string_view(summary.product_url))
      .field("qrSvg", std::string_view(summary.qr_svg))
      .end_object();
}

Result<LinkSummary> confirm_hard_link(AppState& state, std::int64_t scan_id, bool confirmed,
                                      std::string_view product_url) {
  TRY(begin_operation(state));
  const OperationHold hold(state);
  auto store = TRY(open_store(state.db_path));
  if (!confirmed) return std::unexpected(error_kind::ConfirmFirst{});
  if (!is_accepted_status(TRY(scan_status(store, scan_id)))) return std::unexpected(error_kind::PreviewNotReady{});

  const std::vector<FileRow> rows = TRY(hashed_files(store, scan_id));
  const std::vector<LinkOp> plan = plan_links(rows);
  std::map<std::string_view, const FileRow*> row_by_path;
  for (const FileRow& row : rows) row_by_path.emplace(row.path, &row);

  TRY(delete_link_ops(store, scan_id));
  TRY(set_scan_status(store, scan_id, scan_status_text::LINKING));

  LinkSummary summary;
  summary.scan_id = scan_id;
  summary.product_url = std::string(product_url);
  summary.qr_svg = qr_svg(product_url).value_or("");

  std::set<std::string_view> linked_hashes;
  for (const LinkOp& op : plan) {
    if (op.already_linked) {
      TRY(insert_link_op(store, scan_id, op.group_hash, op.canonical_path, op.target_path,
                         link_status_text::ALREADY_LINKED, std::nullopt, 0));
      ++summary.ops_skipped;
      continue;
    }
    const auto swapped = checked_swap(op, row_by_path);
    if (swapped) {
      TRY(insert_link_op(store, scan_id, op.group_hash, op.canonical_path, op.target_path, link_status_text::SUCCESS,
                         std::nullopt, static_cast<std::int64_t>(*swapped)));
      ++summary.ops_ok;
      summary.bytes_reclaimed += *swapped;
      linked_hashes.insert(op.group_hash);
    } else {
      const std::string message = format_core_error(swapped.error());
      TRY(insert_link_op(store, scan_id, op.group_hash, op.canonical_path, op.target_path, link_status_text::FAILED,
                         message, 0));
      ++summary.ops_failed;
      summary.errors.push_back(op.target_path + ": " + message);
    }
  }
  summary.groups_linked = linked_hashes.size();

  TRY(set_scan_status(store, scan_id, scan_status_text::DONE));
  return summary;
}

}  // namespace tandrel
