// WeChat storage detection: the name tables of both layouts, the name and path tests, and the
// resolution of a chosen folder into its kind and the media folders to walk (its scan roots).
// Nothing here writes anything or reports a file-system error: a probe that fails counts as
// "not there".
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tandrel/errors.hpp"

namespace tandrel {

enum class StorageKind : std::uint8_t { classic = 0, weixin4 = 1, mixed = 2, storage = 3 };

// Name tables, compared after ASCII lower case. Folders and files are joined with the letter
// case written here.
inline constexpr std::array<std::string_view, 2> CONTAINER_NAMES = {"xwechat_files", "wechat files"};
inline constexpr std::array<std::string_view, 5> EXCLUDED_FOLDER_NAMES = {"cache", "thumb", "config", "sqlite",
                                                                           "db_storage"};
// Probed in this order.
inline constexpr std::array<std::string_view, 3> MSG_DATABASE_FILES = {"MicroMsg.db", "MSG0.db", "MSG.db"};
inline constexpr std::array<std::string_view, 22> SKIPPED_NAMES = {
    "log",      "logs",     "temp",      "wmpf",      "cache",      "thumb",     "crash",      "login",
    "config",   "sqlite",   "backup",    "applet",    "radium",     "wxapplet",  "business",   "resource",
    "all_users", "all users", "head_imgs", "favorites", "db_storage", "apm_record"};
// An account's media folders, WeChat 3.x then 4.x, each in probe order.
inline constexpr std::string_view CLASSIC_MEDIA_PARENT = "FileStorage";
inline constexpr std::array<std::string_view, 4> CLASSIC_MEDIA_FOLDERS = {"File", "Image", "Video", "MsgAttach"};
inline constexpr std::string_view WEIXIN4_MEDIA_PARENT = "msg";
inline constexpr std::array<std::string_view, 3> WEIXIN4_MEDIA_FOLDERS = {"file", "attach", "video"};

// What a chosen folder resolves to.
struct ResolvedFolder {
  std::string input;                               // display text of the resolved folder
  StorageKind kind = StorageKind::storage;
  std::vector<std::string> scan_roots;             // display texts, in path order, no two equal as paths
  std::vector<std::string> warnings;               // always empty
  std::vector<std::filesystem::path> root_paths;   // the same roots as paths, for walking them
};

// ---- paths and texts ------------------------------------------------------------------------

// Directory test: what the path names, links followed, is a folder (so a link to a folder
// passes). Unreadable metadata fails the test.
bool is_directory_path(const std::filesystem::path& path);
// File test: what the path names, links followed, is something other than a folder.
bool is_file_path(const std::filesystem::path& path);
// The parent, a separator unless it already ends with one, and the name as written.
std::filesystem::path join_name(const std::filesystem::path& parent, std::string_view name);

// ---- name tests -----------------------------------------------------------------------------

// The last normal component's display text in ASCII lower case; empty when there is none.
std::string lowercase_file_name(const std::filesystem::path& path);
bool is_container_name(std::string_view name);
bool is_skipped_name(std::string_view name);
// Any normal component of the whole path, the last one included, is a skipped name.
bool has_skipped_component(const std::filesystem::path& path);

// ---- folder tests ---------------------------------------------------------------------------

// Named "msg" and holding a 4.x media folder.
bool is_weixin_msg_folder(const std::filesystem::path& folder);
// Named "msg", no 4.x media folder, and holding one of MSG_DATABASE_FILES.
bool is_msg_database_folder(const std::filesystem::path& folder);
// An excluded name, or a message-database folder.
bool is_excluded_folder(const std::filesystem::path& folder);

// ---- scan roots -----------------------------------------------------------------------------

// The account's 3.x media folders, then its 4.x ones, each that exists.
std::vector<std::filesystem::path> account_media_roots(const std::filesystem::path& account);
// The media folders of every account folder of the container, in listing order, not de-duplicated.
std::vector<std::filesystem::path> container_account_roots(const std::filesystem::path& container);
// The media folders to walk for any chosen folder.
std::vector<std::filesystem::path> discover_scan_roots(const std::filesystem::path& folder);

// ---- kinds ----------------------------------------------------------------------------------

// From the container names the path text contains.
StorageKind classify_storage(std::string_view path_text);
// Some root names "xwechat_files" or lies in a folder named "msg".
bool has_weixin_root(std::span<const std::filesystem::path> roots);
// Some root lies in a folder named "msg".
bool has_msg_parent_root(std::span<const std::filesystem::path> roots);

// PathNotFound (the caller's text) when the path cannot be read; NotWeChat (the resolved text)
// for an excluded folder or one without scan roots.
Result<ResolvedFolder> resolve_storage_folder(const std::filesystem::path& path);

}  // namespace tandrel
