// The files below the scan roots, reached from each root's folder handle one name at a time and
// never through a symbolic link, junction or other name surrogate: what a path text names can
// only be a file inside the roots as they were opened, however the folders are changed meanwhile.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tandrel/platform.hpp"
#include "tandrel/errors.hpp"
#include "tandrel/hashing.hpp"
#include "tandrel/link_swap.hpp"

namespace tandrel {

// The error of a file that differs from what the scan or this run's own reading found.
CoreError changed_since_scan(std::string_view path_text);

// Where a path text lies: the root it is below and the names below that root.
struct BelowRoot {
  std::size_t root = 0;
  std::filesystem::path folder;  // the names of the folders on the way; empty for a root's own file
  std::filesystem::path name;    // the file's own name
};

// The scan roots, each held open. Safe to use from several threads at once.
class RootFolders {
 public:
  // Opens every root by its path (links in a root's own path followed, as the walk follows
  // them); a root that cannot be opened keeps the error its files then fail with.
  explicit RootFolders(const std::vector<std::filesystem::path>& roots);

  // nullopt when the text lies under none of the roots, or names a root itself, or has a "." or
  // ".." on the way (a way out).
  std::optional<BelowRoot> locate(std::string_view path_text) const;
  // The root's folder, or the error it could not be opened with.
  platform::Expected<std::shared_ptr<const platform::Folder>> folder(std::size_t root) const;

  // Opens the regular file for reading from its root, following no link: refused as a link for a
  // link on the way or outside the roots, as no regular file for no regular file, else the system error.
  platform::Expected<platform::ReadFile> open_for_read(std::string_view path_text) const;

  // The scan's reads, each of the file opened as open_for_read opens it. Its digest as file_digest
  // gives it; what cannot be opened is an IoError of the path text, a link refused for a link
  // on the way (or a text outside the roots) and not a regular file for no file.
  // Reads through the caller's buffer of at least HASH_CHUNK_SIZE bytes.
  std::expected<Digest, IoError> blake3_of(std::string_view path_text, std::span<std::byte> buffer) const;
  // The same, with the file's facts taken before and after the read: nullopt when they differ or
  // cannot be taken, or the digest is an error.
  std::expected<Digest, IoError> blake3_of(std::string_view path_text, std::span<std::byte> buffer,
                                           std::optional<platform::FileFacts>& facts) const;
  // Its identity; nullopt when it cannot be opened or queried.
  std::optional<FileIdentity> identity_of(std::string_view path_text) const;

 private:
  struct Root {
    std::string text;  // display text, as the rows begin
    platform::Expected<std::shared_ptr<const platform::Folder>> folder;
  };
  std::vector<Root> roots_;
};

// One file of a link run, open.
struct OpenCopy {
  std::string path;                                // display text, as the scan stored it
  std::shared_ptr<const platform::Folder> folder;  // the folder that holds it
  std::filesystem::path name;                      // its name in that folder
  platform::ReadFile file;
  // The facts last vouched for: when it was opened, when its content was read, or after this
  // run's own change of its names.
  platform::FileFacts facts;
};

// The link run's way to its files: the roots, and the folders below them held open while they
// are in use.
class RootedFiles {
 public:
  explicit RootedFiles(const std::vector<std::filesystem::path>& roots) : roots_(roots) {}

  // Opens the file the text names. Refused, touching nothing: a text outside the roots, a link
  // on the way, no regular file. A file gone since the scan is a change since the scan.
  Result<OpenCopy> open(std::string_view path_text);
  const RootFolders& roots() const { return roots_; }

 private:
  Result<std::shared_ptr<const platform::Folder>> folder_of(std::string_view path_text, const BelowRoot& where);

  RootFolders roots_;
  // Folders opened below the roots, by their display texts; a run goes folder by folder, so a
  // few are enough.
  std::map<std::string, std::shared_ptr<const platform::Folder>, std::less<>> folders_;
};

// Whether the open file's identity is the one the scan recorded (none recorded: it is not).
bool is_recorded_file(const OpenCopy& copy, const std::optional<std::string>& volume_key,
                      const std::optional<std::string>& file_index);

// Reads the open file from its start and gives its hash. Its facts `before` (taken before the read
// begins) and after the read must be equal (a write meanwhile is a change since the scan); they
// become the facts vouched for.
Result<std::string> read_unchanged(OpenCopy& copy, const platform::FileFacts& before);
// The open file's facts now.
Result<platform::FileFacts> facts_now(const OpenCopy& copy);

}  // namespace tandrel
