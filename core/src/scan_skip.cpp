#include "scan_skip.hpp"

#include <algorithm>

#include "tandrel/platform.hpp"
#include "tandrel/detection.hpp"
#include "tandrel/link_swap.hpp"
#include "tandrel/scan.hpp"

namespace tandrel {

namespace {

// SQLite's journal, write-ahead log and shared-memory files beside a database.
constexpr std::array<std::string_view, 3> DATABASE_SIDE_SUFFIXES = {"-journal", "-wal", "-shm"};

bool has_skipped_name_form(std::string_view name) {
  if (name.starts_with('.') || name.starts_with('~')) return true;
  // The name is in lower case already, so a backup suffix in any letter case matches.
  if (name.ends_with(BACKUP_SUFFIX)) return true;
  return std::ranges::any_of(DATABASE_SIDE_SUFFIXES, [&](std::string_view suffix) { return name.ends_with(suffix); });
}

}  // namespace

std::string lowercase_extension(std::string_view lowercase_name) {
  const auto dot = lowercase_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return std::string(lowercase_name.substr(dot + 1));
}

bool is_skipped_file(const std::filesystem::path& path, std::uint64_t size, bool in_clear_folder) {
  // A walk entry ends in its own name: no need to take the whole path apart for it.
  const std::string name = ascii_lowercase(platform::display_text(path.filename()));
  if (has_skipped_name_form(name)) return true;
  const std::string extension = lowercase_extension(name);
  if (!extension.empty() && std::ranges::find(SKIPPED_EXTENSIONS, extension) != SKIPPED_EXTENSIONS.end()) return true;
  if (in_clear_folder ? is_skipped_name(name) : has_skipped_component(path)) return true;
  return size == 0;
}

}  // namespace tandrel
