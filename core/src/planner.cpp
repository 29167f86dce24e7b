#include "tandrel/planner.hpp"

#include <algorithm>
#include <map>
#include <utility>

namespace tandrel {

namespace {

// std::string compares through char_traits<char>, which orders bytes as unsigned values: plain
// UTF-8 byte order, a leading part first.
bool older_then_smaller_path(const FileRow* a, const FileRow* b) {
  if (a->mtime_secs != b->mtime_secs) return a->mtime_secs < b->mtime_secs;
  return a->path < b->path;
}

}  // namespace

bool is_already_linked(const FileRow& member, const FileRow& canonical) {
  return member.file_index.has_value() && canonical.file_index.has_value() &&
         *member.file_index == *canonical.file_index && member.volume_key == canonical.volume_key;
}

std::vector<FileGroup> duplicate_groups(std::span<const FileRow> rows) {
  using Key = std::pair<std::string_view, std::string_view>;  // (hash, volume)
  std::map<Key, std::vector<const FileRow*>> by_key;
  for (const FileRow& row : rows) {
    if (!row.blake3) continue;
    const std::string_view volume = row.volume_key ? std::string_view(*row.volume_key) : UNKNOWN_VOLUME;
    by_key[Key{*row.blake3, volume}].push_back(&row);
  }

  std::vector<FileGroup> groups;
  for (auto& [key, members] : by_key) {
    if (members.size() < 2) continue;
    std::stable_sort(members.begin(), members.end(), older_then_smaller_path);
    groups.push_back(FileGroup{key.first, key.second, std::move(members)});
  }
  return groups;
}

std::vector<LinkOp> plan_links(std::span<const FileRow> rows) {
  std::vector<LinkOp> ops;
  for (const FileGroup& group : duplicate_groups(rows)) {
    const FileRow& canonical = *group.members.front();
    for (auto it = group.members.begin() + 1; it != group.members.end(); ++it) {
      const FileRow& member = **it;
      ops.push_back(LinkOp{std::string(group.hash), canonical.path, member.path, member.size,
                           is_already_linked(member, canonical)});
    }
  }

  std::stable_sort(ops.begin(), ops.end(), [](const LinkOp& a, const LinkOp& b) {
    if (a.canonical_path != b.canonical_path) return a.canonical_path < b.canonical_path;
    return a.target_path < b.target_path;
  });
  return ops;
}

}  // namespace tandrel
