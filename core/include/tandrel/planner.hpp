// The link planner: turns the hashed rows of a finished scan into the hard links that would free
// every extra copy. Pure: touches neither the disk nor the database, and cannot fail.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tandrel/store.hpp"

namespace tandrel {

// One planned link: replace `target_path` by a hard link to `canonical_path`.
struct LinkOp {
  std::string group_hash;
  std::string canonical_path;  // the group's surviving copy
  std::string target_path;     // the copy to replace
  std::int64_t size = 0;       // the target's size
  bool already_linked = false; // the target already is the same file as the canonical copy
  bool operator==(const LinkOp&) const = default;
};

// The grouping key in place of an absent volume key; never equals a real (hexadecimal) key.
inline constexpr std::string_view UNKNOWN_VOLUME = "unknown";

// Files of equal content on one volume, as the planner and the preview report both group them.
// Members in member order: oldest first (signed seconds), then the smaller path byte by byte, so
// the first member is the copy that survives. Views into the rows it was made from.
struct FileGroup {
  std::string_view hash;
  std::string_view volume;  // the volume key, or UNKNOWN_VOLUME
  std::vector<const FileRow*> members;
};

// Every group of two or more rows with equal hash and volume, ordered by hash, then volume (bytes).
// Rows without a hash are ignored.
std::vector<FileGroup> duplicate_groups(std::span<const FileRow> rows);

// The one already-linked rule, for the planner and the preview report alike: the member already
// is the same file as the canonical copy, as the scan stored them. Both file indexes are present
// and equal, and the volume keys are equal (two absent keys count as equal).
bool is_already_linked(const FileRow& member, const FileRow& canonical);

// One operation per member of each duplicate group other than its first, the surviving copy.
// Sorted by canonical path, then target path, byte by byte, so equal rows always give the same
// plan.
std::vector<LinkOp> plan_links(std::span<const FileRow> rows);

}  // namespace tandrel
