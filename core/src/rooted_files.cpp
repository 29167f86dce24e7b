#include "tandrel/rooted_files.hpp"

#include <utility>

namespace tandrel {

namespace {

bool is_separator(char c) {
#ifdef _WIN32
  return c == '\\' || c == '/';
#else
  return c == '/';
#endif
}

// What a failed open of a planned file means for the run.
CoreError open_error(std::string_view path_text, const platform::Error& error) {
  if (error.is(platform::Error::Kind::link_refused)) return error_kind::LinkInPath{std::string(path_text)};
  if (error.is(platform::Error::Kind::not_regular_file)) return error_kind::NotRegularFile{std::string(path_text)};
  // Gone, or a folder on the way gone: the scan's file is no longer there.
  if (platform::is_not_found(error)) return changed_since_scan(path_text);
  return map_windows_error(platform::path_from_text(path_text), error);
}

}  // namespace

CoreError changed_since_scan(std::string_view path_text) { return error_kind::FileChanged{std::string(path_text)}; }

// ---- RootFolders ----------------------------------------------------------------------------

RootFolders::RootFolders(const std::vector<std::filesystem::path>& roots) {
  roots_.reserve(roots.size());
  for (const auto& root : roots) {
    auto opened = platform::open_folder(root);
    Root held{platform::display_text(root), std::unexpected(opened ? platform::Error{} : opened.error())};
    if (opened) held.folder = std::make_shared<const platform::Folder>(std::move(*opened));
    roots_.push_back(std::move(held));
  }
}

std::optional<BelowRoot> RootFolders::locate(std::string_view path_text) const {
  for (std::size_t i = 0; i < roots_.size(); ++i) {
    std::string_view root = roots_[i].text;
    if (!path_text.starts_with(root)) continue;
    std::string_view rest = path_text.substr(root.size());
    // The root's own text may end with a separator (a drive's root); otherwise one must follow.
    if (root.empty() || !is_separator(root.back())) {
      if (rest.empty() || !is_separator(rest.front())) continue;
      rest.remove_prefix(1);
    }
    const std::filesystem::path below = platform::path_from_text(rest);
    BelowRoot where{i, {}, {}};
    for (auto name = below.begin(); name != below.end(); ++name) {
      if (name->empty() || *name == "." || *name == ".." || name->has_root_path()) return std::nullopt;
      if (std::next(name) == below.end()) {
        where.name = *name;
      } else {
        where.folder /= *name;
      }
    }
    if (where.name.empty()) return std::nullopt;
    return where;
  }
  return std::nullopt;
}

platform::Expected<std::shared_ptr<const platform::Folder>> RootFolders::folder(std::size_t root) const {
  return roots_.at(root).folder;
}

platform::Expected<platform::ReadFile> RootFolders::open_for_read(std::string_view path_text) const {
  const auto where = locate(path_text);
  if (!where) return std::unexpected(platform::Error::link("openat"));
  const auto root = folder(where->root);
  if (!root) return std::unexpected(root.error());
  return platform::open_for_read_beneath(**root, where->folder / where->name);
}

namespace {

// A planned file open for hashing, or the IoError its hash is.
std::expected<platform::ReadFile, IoError> opened_for_hash(const RootFolders& roots, std::string_view path_text) {
  auto file = roots.open_for_read(path_text);
  if (file) return std::move(*file);
  return std::unexpected(IoError{file.error(), std::string(path_text)});
}

}  // namespace

std::expected<Digest, IoError> RootFolders::blake3_of(std::string_view path_text, std::span<std::byte> buffer) const {
  auto file = opened_for_hash(*this, path_text);
  if (!file) return std::unexpected(std::move(file).error());
  return file_digest(*file, buffer);
}

std::expected<Digest, IoError> RootFolders::blake3_of(std::string_view path_text, std::span<std::byte> buffer,
                                                      std::optional<platform::FileFacts>& facts) const {
  facts.reset();
  auto file = opened_for_hash(*this, path_text);
  if (!file) return std::unexpected(std::move(file).error());
  const auto before = file->facts();
  auto digest = file_digest(*file, buffer);
  const auto after = file->facts();
  if (digest && before && after && *before == *after) facts = *after;
  return digest;
}

std::optional<FileIdentity> RootFolders::identity_of(std::string_view path_text) const {
  const auto file = open_for_read(path_text);
  if (!file) return std::nullopt;
  const auto identity = file->identity();
  if (!identity) return std::nullopt;
  return file_identity_texts(identity->volume_serial, identity->file_index);
}

// ---- RootedFiles ----------------------------------------------------------------------------

Result<std::shared_ptr<const platform::Folder>> RootedFiles::folder_of(std::string_view path_text,
                                                                       const BelowRoot& where) {
  const auto root = roots_.folder(where.root);
  if (!root) return std::unexpected(open_error(path_text, root.error()));
  if (where.folder.empty()) return *root;
  // Keyed by root and folder, so a folder's handle serves every file in it.
  std::string key = std::to_string(where.root) + '|' + platform::display_text(where.folder);
  if (const auto found = folders_.find(key); found != folders_.end()) return found->second;
  auto opened = platform::open_folder_beneath(**root, where.folder);
  if (!opened) return std::unexpected(open_error(path_text, opened.error()));
  // A run goes group by group; the folders of a few groups are plenty.
  constexpr std::size_t KEPT_FOLDERS = 64;
  if (folders_.size() >= KEPT_FOLDERS) folders_.clear();
  auto folder = std::make_shared<const platform::Folder>(std::move(*opened));
  folders_.emplace(std::move(key), folder);
  return folder;
}

Result<OpenCopy> RootedFiles::open(std::string_view path_text) {
  const auto where = roots_.locate(path_text);
  if (!where) return std::unexpected(error_kind::OutsideRoots{std::string(path_text)});
  auto folder = TRY(folder_of(path_text, *where));
  auto file = platform::open_for_read_beneath(*folder, where->name);
  if (!file) return std::unexpected(open_error(path_text, file.error()));
  const auto facts = file->facts();
  if (!facts) return std::unexpected(open_error(path_text, facts.error()));
  return OpenCopy{std::string(path_text), std::move(folder), where->name, std::move(*file), *facts};
}

// ---- checks on open files -------------------------------------------------------------------

bool is_recorded_file(const OpenCopy& copy, const std::optional<std::string>& volume_key,
                      const std::optional<std::string>& file_index) {
  if (!volume_key || !file_index) return false;
  const FileIdentity now = file_identity_texts(copy.facts.identity.volume_serial, copy.facts.identity.file_index);
  return now.volume_key == *volume_key && now.file_index == *file_index;
}

Result<platform::FileFacts> facts_now(const OpenCopy& copy) {
  const auto facts = copy.file.facts();
  if (!facts) return std::unexpected(map_windows_error(platform::path_from_text(copy.path), facts.error()));
  return *facts;
}

Result<std::string> read_unchanged(OpenCopy& copy, const platform::FileFacts& before) {
  const std::filesystem::path path = platform::path_from_text(copy.path);
  if (auto rewound = copy.file.rewind(); !rewound) return std::unexpected(map_windows_error(path, rewound.error()));
  auto digest = file_blake3(copy.file);
  if (!digest) return std::unexpected(read_error(path, digest.error()));
  const platform::FileFacts after = TRY(facts_now(copy));
  if (after != before) return std::unexpected(changed_since_scan(copy.path));
  copy.facts = after;
  return std::move(*digest);
}

}  // namespace tandrel
