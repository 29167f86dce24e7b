#include "tandrel/preview_report.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_set>

#include "tandrel/planner.hpp"
#include "tandrel/qr_code.hpp"

namespace tandrel {
namespace {

using Rows = std::vector<const FileRow*>;

std::string volume_of(const FileRow& row) { return row.volume_key ? *row.volume_key : std::string(UNKNOWN_VOLUME); }

std::uint64_t unsigned_size(const FileRow& row) { return static_cast<std::uint64_t>(row.size); }

std::uint64_t saturating_sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

// A group and what its members add to the report's totals. Bytes count once per file, not per
// name: a member whose file is already counted in its group (the surviving copy's file, or an
// earlier member's) frees nothing when linked, so it adds to the already-linked bytes alone.
struct BuiltGroup {
  DuplicateGroup group;
  std::uint64_t extra_files = 0;   // distinct files other than the surviving copy's
  std::uint64_t linked_bytes = 0;  // names of files counted already
};

BuiltGroup build_group(const FileGroup& files) {
  const Rows& members = files.members;
  const FileRow& canonical = *members.front();
  BuiltGroup built;
  DuplicateGroup& group = built.group;
  group.blake3 = std::string(files.hash);
  group.size = unsigned_size(canonical);
  group.volume_key = std::string(files.volume);
  group.copies = static_cast<std::uint32_t>(members.size());
  group.canonical_path = canonical.path;
  // The group's members share one volume key, so equal file indexes are one file; a member
  // without an index is a file of its own (as in is_already_linked).
  std::unordered_set<std::string_view> counted_files;
  if (canonical.file_index) counted_files.insert(*canonical.file_index);
  for (std::size_t i = 1; i < members.size(); ++i) {
    const FileRow& member = *members[i];
    if (member.file_index && !counted_files.insert(*member.file_index).second) {
      built.linked_bytes += unsigned_size(member);
    } else {
      group.reclaimable_bytes += unsigned_size(member);
      ++built.extra_files;
    }
  }
  group.linkable = group.reclaimable_bytes != 0;
  group.already_linked = group.reclaimable_bytes == 0 && built.linked_bytes != 0;
  for (const FileRow* member : members) group.paths.push_back(member->path);
  return built;
}

// One entry for a hash whose files lie on two or more volumes; rows in bucket order. Linking
// leaves one file per volume, so of K volumes K - 1 copies stay that no link can free; the
// extra copies within each volume are its group's reclaimable bytes, not counted here again.
struct CrossVolumeEntry {
  DuplicateGroup entry;
  std::uint64_t not_linkable_bytes = 0;
};

std::optional<CrossVolumeEntry> cross_volume_entry(const std::string& hash, const Rows& bucket) {
  std::vector<std::string> volumes;
  for (const FileRow* row : bucket) volumes.push_back(volume_of(*row));
  std::sort(volumes.begin(), volumes.end());
  volumes.erase(std::unique(volumes.begin(), volumes.end()), volumes.end());
  if (volumes.size() < 2) return std::nullopt;
  CrossVolumeEntry built;
  DuplicateGroup& entry = built.entry;
  entry.blake3 = hash;
  entry.size = unsigned_size(*bucket.front());
  for (const auto& volume : volumes) {
    if (!entry.volume_key.empty()) entry.volume_key += ", ";
    entry.volume_key += volume;
  }
  entry.copies = static_cast<std::uint32_t>(bucket.size());
  entry.canonical_path = bucket.front()->path;
  for (const FileRow* row : bucket) entry.paths.push_back(row->path);
  built.not_linkable_bytes = static_cast<std::uint64_t>(volumes.size() - 1) * entry.size;
  return built;
}

}  // namespace

void sort_report_groups(std::vector<DuplicateGroup>& groups) {
  std::stable_sort(groups.begin(), groups.end(), [](const DuplicateGroup& a, const DuplicateGroup& b) {
    if (a.reclaimable_bytes != b.reclaimable_bytes) return a.reclaimable_bytes > b.reclaimable_bytes;
    return a.size > b.size;
  });
}

Result<PreviewReport> preview_report(const std::filesystem::path& db_path, std::int64_t scan_id,
                                     std::string_view product_url) {
  auto store = TRY(open_store(db_path));
  if (const auto status = TRY(scan_status(store, scan_id)); status == ScanStatus::running) {
    return std::unexpected(error_kind::PreviewNotReady{});
  }
  const ScanCounters counters = TRY(scan_counters(store, scan_id));
  const std::vector<FileRow> rows = TRY(hashed_files(store, scan_id));

  PreviewReport report;
  report.scan_id = scan_id;
  report.status = std::string(stored_text(counters.status));
  report.files_scanned = static_cast<std::uint64_t>(counters.files_scanned);
  report.files_hashed = static_cast<std::uint64_t>(counters.files_hashed);
  report.files_skipped = static_cast<std::uint64_t>(counters.files_skipped);
  report.bytes_scanned = static_cast<std::uint64_t>(counters.bytes_scanned);

  std::vector<DuplicateGroup> groups;
  for (const FileGroup& files : duplicate_groups(rows)) {
    BuiltGroup built = build_group(files);
    report.extra_copies += built.extra_files;
    report.reclaimable_bytes += built.group.reclaimable_bytes;
    report.already_linked_bytes += built.linked_bytes;
    groups.push_back(std::move(built.group));
  }
  sort_report_groups(groups);

  std::map<std::string, Rows> by_hash;
  for (const FileRow& row : rows) by_hash[*row.blake3].push_back(&row);  // hashed rows all carry a hash
  for (const auto& [hash, bucket] : by_hash) {
    if (auto built = cross_volume_entry(hash, bucket)) {
      report.not_linkable_bytes += built->not_linkable_bytes;
      report.cross_volume.push_back(std::move(built->entry));
    }
  }

  // Each scanned name is in one part: unique content (the one kept copy, and names of a file
  // counted already), reclaimable, or a copy on another volume; the three add up to the bytes
  // scanned.
  report.unique_bytes = saturating_sub(saturating_sub(report.bytes_scanned, report.reclaimable_bytes),
                                       report.not_linkable_bytes);
  report.duplicate_groups = groups.size();

  if (counters.status == ScanStatus::ready) {
    (void)set_scan_status(store, scan_id, ScanStatus::previewed);  // a failure leaves "ready"; the report stands
  }
  groups.resize(std::min(groups.size(), MAX_REPORT_GROUPS));
  report.groups = std::move(groups);

  report.root_path = TRY(scan_root_path(store, scan_id));
  if (const auto status = TRY(scan_status(store, scan_id))) report.status = std::string(stored_text(*status));
  report.errors = TRY(scan_error_lines(store, scan_id));
  report.product_url = std::string(product_url);
  report.qr_svg = qr_svg(product_url).value_or("");
  return report;
}

}  // namespace tandrel
