/*
 * Resolves a chosen folder to the media folders to scan beneath it and to a storage kind.
 * resolve_storage_folder checks that the folder exists, takes its canonical form and refuses
 * excluded folders. discover_scan_roots then decides by where the folder sits: a media folder
 * itself, an account's FileStorage or Msg folder, a container of accounts, an account, or a folder
 * holding containers. The roots are sorted and deduplicated, and the kind comes from the path
 * text, or from the roots when the text names neither layout. Every name test compares
 * ASCII-lowercased names.
 */
#include "tandrel/detection.hpp"

#include <algorithm>
#include <optional>

#include "tandrel/platform.hpp"
#include "tandrel/platform.hpp"

namespace tandrel {

using std::filesystem::path;

namespace {

// Empty when the path has no parent, so a root can never match a name such as "msg".
std::string parent_name(const path& p) {
  const auto parent = parent_of(p);
  return parent ? lowercase_file_name(*parent) : std::string();
}

// Compares exactly against text that is already lowered, so only lowercase entries in the lists
// can match.
template <std::size_t N>
bool is_one_of(std::string_view lowered, const std::array<std::string_view, N>& names) {
  return std::find(names.begin(), names.end(), lowered) != names.end();
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Entries of a folder that pass the directory test; nothing when it cannot be listed.
std::vector<path> listed_folders(const path& folder) {
  // A folder that cannot be listed yields no roots rather than an error.
  auto entries = platform::list_directory(folder);
  if (!entries) return {};
  std::vector<path> folders;
  for (auto& entry : *entries) {
    // An entry whose metadata cannot be read is dropped along with non-folders.
    if (is_directory_path(entry)) folders.push_back(std::move(entry));
  }
  return folders;
}

void append(std::vector<path>& to, std::vector<path> more) {
  to.insert(to.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

// unique removes only adjacent duplicates, so path_equal must agree with the ordering of path_less
// for every duplicate to be dropped.
void sort_and_deduplicate(std::vector<path>& roots) {
  std::stable_sort(roots.begin(), roots.end(), path_less);
  roots.erase(std::unique(roots.begin(), roots.end(), path_equal), roots.end());
}

}  // namespace

// ---- paths and texts ------------------------------------------------------------------------

bool is_directory_path(const path& p) {
  // A path whose metadata fails is neither a directory nor a file; is_file_path is true for
  // anything present that is not a directory.
  const auto m = platform::metadata(p);
  return m && m->is_directory;
}

bool is_file_path(const path& p) {
  const auto m = platform::metadata(p);
  return m && !m->is_directory;
}

path join_name(const path& parent, std::string_view name) { return parent / platform::path_from_text(name); }

// ---- name tests -----------------------------------------------------------------------------

std::string lowercase_file_name(const path& p) {
  const auto parts = components_of(p);
  // A path ending in a component of any other kind gives empty text, which matches no list or
  // name.
  if (parts.empty() || parts.back().kind != ComponentKind::name) return {};
  return ascii_lowercase(parts.back().text);
}

bool is_container_name(std::string_view name) { return is_one_of(ascii_lowercase(name), CONTAINER_NAMES); }

bool is_skipped_name(std::string_view name) { return is_one_of(ascii_lowercase(name), SKIPPED_NAMES); }

bool has_skipped_component(const path& p) {
  // Any name component counts, not only the last one.
  const auto parts = components_of(p);
  return std::any_of(parts.begin(), parts.end(), [](const PathComponent& c) {
    return c.kind == ComponentKind::name && is_skipped_name(c.text);
  });
}

// ---- folder tests ---------------------------------------------------------------------------

bool is_weixin_msg_folder(const path& folder) {
  // A folder named msg counts only when it holds at least one of the weixin4 media folders.
  if (lowercase_file_name(folder) != "msg") return false;
  return std::any_of(WEIXIN4_MEDIA_FOLDERS.begin(), WEIXIN4_MEDIA_FOLDERS.end(),
                     [&](std::string_view name) { return is_directory_path(join_name(folder, name)); });
}

bool is_msg_database_folder(const path& folder) {
  // A msg folder with media folders is never a database folder; otherwise it needs at least one of
  // the listed database files.
  if (lowercase_file_name(folder) != "msg" || is_weixin_msg_folder(folder)) return false;
  return std::any_of(MSG_DATABASE_FILES.begin(), MSG_DATABASE_FILES.end(),
                     [&](std::string_view name) { return is_file_path(join_name(folder, name)); });
}

bool is_excluded_folder(const path& folder) {
  if (is_one_of(lowercase_file_name(folder), EXCLUDED_FOLDER_NAMES)) return true;
  return is_msg_database_folder(folder);
}

// ---- scan roots -----------------------------------------------------------------------------

std::vector<path> account_media_roots(const path& account) {
  std::vector<path> roots;
  // Classic media folders come first and in list order, followed by weixin4 ones; an account can
  // contribute to both.
  const path classic = join_name(account, CLASSIC_MEDIA_PARENT);
  if (is_directory_path(classic)) {
    for (const auto name : CLASSIC_MEDIA_FOLDERS) {
      path media = join_name(classic, name);
      if (is_directory_path(media)) roots.push_back(std::move(media));
    }
  }
  const path msg = join_name(account, WEIXIN4_MEDIA_PARENT);
  if (is_weixin_msg_folder(msg)) {
    for (const auto name : WEIXIN4_MEDIA_FOLDERS) {
      path media = join_name(msg, name);
      if (is_directory_path(media)) roots.push_back(std::move(media));
    }
  }
  return roots;
}

std::vector<path> container_account_roots(const path& container) {
  std::vector<path> roots;
  for (const auto& entry : listed_folders(container)) {
    const std::string name = lowercase_file_name(entry);
    if (is_skipped_name(name)) continue;
    // No deduplication happens here; callers sort and deduplicate the combined roots.
    append(roots, account_media_roots(entry));
    // A container laid out like an account holds media folders of its own.
    if (name == "filestorage") append(roots, account_media_roots(container));
  }
  return roots;
}

// The cases are tried in order, and the first that applies decides the result.
std::vector<path> discover_scan_roots(const path& folder) {
  if (is_excluded_folder(folder)) return {};

  const std::string name = lowercase_file_name(folder);
  if (const auto parent = parent_of(folder)) {
    const std::string parent_lowered = lowercase_file_name(*parent);
    // For example, a folder .../Msg/Video is itself the only root, while .../FileStorage/Video
    // matches the second test.
    if (parent_lowered == "msg" && (name == "file" || name == "video" || name == "attach")) return {folder};
    if (parent_lowered == "filestorage" &&
        (name == "file" || name == "image" || name == "video" || name == "msgattach")) {
      return {folder};
    }
  }

  // The parent is taken as the account; a folder with no parent is used itself.
  if (name == "filestorage" || is_weixin_msg_folder(folder)) return account_media_roots(parent_of(folder).value_or(folder));

  if (is_container_name(name)) return container_account_roots(folder);

  // The folder read as an account.
  if (auto roots = account_media_roots(folder); !roots.empty()) return roots;

  // As a last resort, looks one level down for containers and gathers their accounts' roots.
  std::vector<path> roots;
  for (const auto& entry : listed_folders(folder)) {
    if (is_container_name(lowercase_file_name(entry))) append(roots, container_account_roots(entry));
  }
  sort_and_deduplicate(roots);
  return roots;
}

// ---- kinds ----------------------------------------------------------------------------------

StorageKind classify_storage(std::string_view path_text) {
  // Case-insensitive substring tests: a path holding both markers is mixed, and one holding
  // neither is plain storage.
  const std::string lowered = ascii_lowercase(path_text);
  const bool classic = contains(lowered, "wechat files");
  const bool weixin4 = contains(lowered, "xwechat_files");
  if (classic && weixin4) return StorageKind::mixed;
  if (classic) return StorageKind::classic;
  if (weixin4) return StorageKind::weixin4;
  return StorageKind::storage;
}

bool has_msg_parent_root(std::span<const path> roots) {
  return std::any_of(roots.begin(), roots.end(), [](const path& root) { return parent_name(root) == "msg"; });
}

bool has_weixin_root(std::span<const path> roots) {
  const bool named = std::any_of(roots.begin(), roots.end(), [](const path& root) {
    return contains(ascii_lowercase(platform::display_text(root)), "xwechat_files");
  });
  return named || has_msg_parent_root(roots);
}

namespace {

// The kind of a folder whose path names no container, told by its scan roots.
StorageKind kind_from_roots(std::span<const path> roots) {
  // Mixed needs a root naming filestorage together with a weixin4 root; after that, a root
  // directly under filestorage means classic, one under msg means weixin4.
  const bool names_filestorage = std::any_of(roots.begin(), roots.end(), [](const path& root) {
    return contains(ascii_lowercase(platform::display_text(root)), "filestorage");
  });
  if (names_filestorage && has_weixin_root(roots)) return StorageKind::mixed;
  if (std::any_of(roots.begin(), roots.end(), [](const path& root) { return parent_name(root) == "filestorage"; })) {
    return StorageKind::classic;
  }
  if (has_msg_parent_root(roots)) return StorageKind::weixin4;
  return StorageKind::storage;
}

}  // namespace

Result<ResolvedFolder> resolve_storage_folder(const path& chosen) {
  if (!platform::metadata(chosen)) return std::unexpected(error_kind::PathNotFound{platform::display_text(chosen)});

  // If the canonical form cannot be found, the chosen path is used as given.
  const path folder = platform::canonical_path(chosen).value_or(chosen);
  std::string input = platform::display_text(folder);
  if (is_excluded_folder(folder)) return std::unexpected(error_kind::NotWeChat{std::move(input)});

  auto roots = discover_scan_roots(folder);
  // Also needed here, since only the last branch of discover_scan_roots sorts its result.
  sort_and_deduplicate(roots);
  if (roots.empty()) return std::unexpected(error_kind::NotWeChat{std::move(input)});

  // The kind from the path text wins; only plain storage falls back to the roots.
  StorageKind kind = classify_storage(input);
  if (kind == StorageKind::storage) kind = kind_from_roots(roots);

  ResolvedFolder resolved;
  resolved.input = std::move(input);
  resolved.kind = kind;
  resolved.scan_roots.reserve(roots.size());
  // scan_roots holds the texts of root_paths, in the same order.
  for (const auto& root : roots) resolved.scan_roots.push_back(platform::display_text(root));
  resolved.root_paths = std::move(roots);
  return resolved;
}

}  // namespace tandrel
