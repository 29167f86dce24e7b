// The report the user reads before anything on disk changes: duplicate groups per volume, the
// copies that lie on different volumes, byte totals and the scan's counters. Computed afresh from
// the database on every call; its only write turns a "ready" scan into "previewed".
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tandrel/errors.hpp"
#include "tandrel/json_writer.hpp"
#include "tandrel/product.hpp"
#include "tandrel/store.hpp"

namespace tandrel {

// Groups sent in a report; the totals count all of them.
inline constexpr std::size_t MAX_REPORT_GROUPS = 12;

// Files of equal content on one volume; also the form of a cross-volume entry.
struct DuplicateGroup {
  std::string blake3;
  std::uint64_t size = 0;           // the surviving copy's size
  std::string volume_key;           // or UNKNOWN_VOLUME; an entry joins its distinct keys with ", "
  std::uint32_t copies = 0;
  std::uint64_t reclaimable_bytes = 0;  // each file other than the surviving copy's, once
  bool linkable = false;
  bool already_linked = false;
  std::string canonical_path;       // the surviving copy: the first member
  std::vector<std::string> paths;   // every member, the surviving copy first
};
void write_json(JsonWriter& out, const DuplicateGroup& group);

struct PreviewReport {
  std::int64_t scan_id = 0;
  std::string root_path;
  std::string status;
  std::uint64_t files_scanned = 0;
  std::uint64_t files_hashed = 0;
  std::uint64_t files_skipped = 0;
  std::uint64_t bytes_scanned = 0;
  std::uint64_t extra_copies = 0;          // files (not names) that linking frees
  std::uint64_t duplicate_groups = 0;
  std::uint64_t reclaimable_bytes = 0;
  std::uint64_t not_linkable_bytes = 0;    // of a content on K volumes, K - 1 copies
  std::uint64_t already_linked_bytes = 0;  // further names of files that a group counts already
  std::uint64_t unique_bytes = 0;
  std::vector<DuplicateGroup> groups;       // the first MAX_REPORT_GROUPS in report order
  std::vector<DuplicateGroup> cross_volume;
  std::vector<std::string> errors;          // "path: message" per scan error
  std::string product_url;
  std::string qr_svg;                       // "" when the code cannot be drawn
};
void write_json(JsonWriter& out, const PreviewReport& report);

// Report order: reclaimable bytes descending, then size descending. Stable.
void sort_report_groups(std::vector<DuplicateGroup>& groups);

// "needPreview" for a running scan; "Query returned no rows" for an unknown one.
Result<PreviewReport> preview_report(const std::filesystem::path& db_path, std::int64_t scan_id,
                                     std::string_view product_url = PRODUCT_URL);

}  // namespace tandrel
