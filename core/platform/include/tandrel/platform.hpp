// The platform layer: every operating-system call the engine makes goes through here.
// posix/ and win32/ implement it, one of them per build, so no system type appears in this file.
// Below the calls, the few base helpers (time, ASCII case, paths taken apart) every layer shares.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel::platform {

using Path = std::filesystem::path;
using TimePoint = std::chrono::system_clock::time_point;

// ---- errors ---------------------------------------------------------------------------------

// What a platform call fails with: the system's error code and the name of the call that gave
// it, or a refusal the platform makes itself before the system would do what was asked.
struct Error {
  enum class Kind : std::uint8_t {
    os,                // the system call failed with `code`
    not_regular_file,  // the path names something other than a regular file (a FIFO, a device, a folder)
    link_refused,      // a name on the way is a link, or the path leads out of its folder
  };
  Kind kind = Kind::os;
  int code = 0;           // the system's error code; 0 for a refusal
  std::string_view call;  // the system call that failed, or whose work was refused
  bool operator==(const Error&) const = default;

  static Error os(int code, std::string_view call) { return Error{Kind::os, code, call}; }
  static Error not_regular(std::string_view call) { return Error{Kind::not_regular_file, 0, call}; }
  static Error link(std::string_view call) { return Error{Kind::link_refused, 0, call}; }
  bool is(Kind k) const { return kind == k; }
};

template <typename T>
using Expected = std::expected<T, Error>;

// The system's message for an error code: its text, " (os error ", the code, ")".
std::string system_message(int os_code);
// How the hashing and link code classify a failed call (access denied, a sharing or lock
// conflict); a refusal is neither.
enum class ErrorClass { AccessDenied, Locked, Other };
ErrorClass classify_error(const Error& error);
// Whether the error says a name, or a folder on its way, does not exist.
bool is_not_found(const Error& error);
// Whether the error says a new name could not be made because something has that name already.
bool is_name_taken(const Error& error);

// ---- texts ----------------------------------------------------------------------------------

// A path as UTF-8 display text: what the path cannot give as text becomes U+FFFD.
std::string display_text(const Path& path);
// A path from UTF-8 text.
Path path_from_text(std::string_view text);
// Whether path_from_text gives back `path` itself from `text`, its display text: false when the
// display text had to replace what the path holds that is not text. Compares the texts alone,
// without making a path of them.
bool is_exact_text(std::string_view text, const Path& path);
// The path as the byte string that narrow-text interfaces such as SQLite's file name take: the
// path's own bytes on POSIX, its UTF-8 form on Windows.
std::string narrow_path_text(const Path& path);
// An environment variable, when it is set and valid Unicode text (empty values included).
std::optional<std::string> environment_text(const char* name);

// UTF-8 and UTF-16 as plain code units, alike on every system (the Windows layer's paths and
// texts are UTF-16).
bool is_valid_utf8(std::string_view bytes);
// The bytes with every invalid sequence replaced by U+FFFD (one per maximal invalid subpart).
std::string sanitize_utf8(std::string_view bytes);
// UTF-8 text of UTF-16 units; an unpaired surrogate becomes U+FFFD.
std::string utf8_from_utf16(std::u16string_view units);
// True when every surrogate in the units is part of a pair.
bool is_valid_utf16(std::u16string_view units);
// UTF-16 units of UTF-8 bytes; an invalid sequence becomes U+FFFD (one per maximal invalid subpart).
std::u16string utf16_from_utf8(std::string_view bytes);

// ---- clock ----------------------------------------------------------------------------------

// The system's precise wall clock.
TimePoint precise_now();

// ---- files ----------------------------------------------------------------------------------

// The numbers by which the system tells files apart: two names with equal identities are one file.
struct Identity {
  std::uint32_t volume_serial;  // the volume the file lives on
  std::uint64_t file_index;     // the file's number on that volume
  bool operator==(const Identity&) const = default;
};

struct Metadata {
  bool is_directory = false;
  bool is_link = false;  // a symbolic link, junction or other name-surrogate reparse point
  std::uint64_t size = 0;
  TimePoint last_write{};
  // The identity of what the metadata describes, when the call that read it tells it: a POSIX
  // stat does; a Windows directory listing does not, and callers then open the file for it
  // (ReadFile::identity). When present it equals what ReadFile::identity gives for that file.
  std::optional<Identity> identity;
  // How many names the file has, told by the same calls that tell the identity.
  std::optional<std::uint64_t> link_count;
};
// Metadata of what the path names, read through links. Fails with the system error.
Expected<Metadata> metadata(const Path& path);
// Metadata of the entry itself, links not followed. Fails with the system error.
Expected<Metadata> link_metadata(const Path& path);

// What an open file's content may have changed by: a write moves the change time (and, unless
// it is put back, the last-write time), so equal facts at full precision mean no write came
// between two readings. The change time also moves when a name of the file is added or removed.
struct FileFacts {
  std::uint64_t size = 0;
  TimePoint last_write{};
  TimePoint change_time{};
  Identity identity{};
  std::uint64_t link_count = 1;  // how many names the file has
  bool operator==(const FileFacts&) const = default;
};

class Folder;

// A file opened for reading, shared for reading, writing and deletion where the system knows
// sharing modes. Closed when destroyed.
class ReadFile {
 public:
  ReadFile() = default;
  ReadFile(ReadFile&& other) noexcept;
  ReadFile& operator=(ReadFile&& other) noexcept;
  ReadFile(const ReadFile&) = delete;
  ReadFile& operator=(const ReadFile&) = delete;
  ~ReadFile();

  // Bytes read into the buffer; 0 at end of file (a broken pipe counts as end of file).
  Expected<std::size_t> read(std::span<std::byte> buffer);
  void close();

  using Identity = platform::Identity;
  // Fails with the system error.
  Expected<Identity> identity() const;
  // What the open file is now (below). Fails with the system error.
  Expected<FileFacts> facts() const;
  // Reads from the start again.
  Expected<void> rewind();

 private:
  friend Expected<ReadFile> open_for_read(const Path& path);
  friend Expected<ReadFile> open_for_read_beneath(const Folder& base, const Path& relative);
  friend Expected<void> link_beneath(const ReadFile& file, const Folder& file_folder,
                                               const Path& file_name, const Folder& folder, const Path& new_name);
  // The system's handle, held as an integer so no system type appears here; -1 is none.
  explicit ReadFile(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_ = -1;
};

// Opens a regular file. Never waits on what the path names: a FIFO or a device is refused with
// Error::Kind::not_regular_file instead of being opened for reading. Otherwise fails with the system error.
Expected<ReadFile> open_for_read(const Path& path);

// The entries of a folder ("." and ".." left out) as paths below it, in the order the system
// lists them. Fails with the system error when the folder cannot be opened; a read error
// ends the listing with what was read so far.
Expected<std::vector<Path>> list_directory(const Path& folder);

// The same listing with each entry's own metadata (links not followed, as link_metadata gives
// it), read along with the listing so that a walk needs no further call per entry: a POSIX stat
// of the name beside the listing, a Windows listing's own record (which has no identity). It
// also tells a read error that ended the listing early (the scan walk reports it).
struct ListedEntry {
  Path path;
  Expected<Metadata> metadata;  // the system error when it could not be read
};
struct DirectoryListing {
  std::vector<ListedEntry> entries;
  std::optional<Error> read_error;  // the failed read
};
Expected<DirectoryListing> read_directory(const Path& folder);

// ---- folders held open ---------------------------------------------------------------------

// A folder held open: names are looked up in the folder itself, whatever becomes of the path it
// was opened by. Closed when destroyed.
class Folder {
 public:
  Folder() = default;
  Folder(Folder&& other) noexcept;
  Folder& operator=(Folder&& other) noexcept;
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  ~Folder();
  void close();

 private:
  friend Expected<Folder> open_folder(const Path& path);
  friend Expected<Folder> open_folder_beneath(const Folder& base, const Path& relative);
  friend Expected<ReadFile> open_for_read_beneath(const Folder& base, const Path& relative);
  friend Expected<Metadata> entry_metadata(const Folder& folder, const Path& name);
  friend Expected<void> link_beneath(const ReadFile& file, const Folder& file_folder,
                                               const Path& file_name, const Folder& folder, const Path& new_name);
  friend Expected<void> rename_beneath(const Folder& folder, const Path& from, const Path& to);
  friend Expected<void> delete_beneath(const Folder& folder, const Path& name);
  explicit Folder(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_ = -1;  // the system's handle; -1 is none
};

// The calls below follow no symbolic link, junction or other name surrogate on the way: such a
// name is refused with Error::Kind::link_refused.
// Opens a folder by its path; links in the path itself are followed (a scan root is the user's
// choice, and the scan's walk enters a root that is a link too). Fails with the system error.
Expected<Folder> open_folder(const Path& path);
// Opens the folder `relative` below `base`, one name at a time, following no link on the way,
// its own name included: link_refused. A root, "." or ".." in `relative` could lead out of
// `base`, and is refused the same way.
Expected<Folder> open_folder_beneath(const Folder& base, const Path& relative);
// Opens the regular file `relative` below `base` for reading as open_for_read does, following no
// link on the way: link_refused for a link, not_regular_file for anything else that is no file.
Expected<ReadFile> open_for_read_beneath(const Folder& base, const Path& relative);
#ifndef _WIN32
// Whether the calls above open a path below the folder in one openat2 call where the kernel has
// it (the default), or one name at a time as on a kernel without it; tests run both ways.
void use_openat2(bool use);
#endif
// Metadata of the entry `name` of the folder, links not followed, with its identity.
Expected<Metadata> entry_metadata(const Folder& folder, const Path& name);
// A new name `new_name` in `folder` for the open file, which is `file_name` in `file_folder`.
// On POSIX the name is linked, so the caller checks that the new name is the open file.
Expected<void> link_beneath(const ReadFile& file, const Folder& file_folder, const Path& file_name,
                                      const Folder& folder, const Path& new_name);
// Renames within the folder, replacing whatever has the new name (a link there as itself).
Expected<void> rename_beneath(const Folder& folder, const Path& from, const Path& to);
// Deletes the entry `name` (not a folder; a link as itself) of the folder.
Expected<void> delete_beneath(const Folder& folder, const Path& name);

// A new name `link_path` for the existing file `existing_path` (a link there is followed to the
// file it names). Fails with the system error.
Expected<void> create_hard_link(const Path& link_path, const Path& existing_path);
// Renames, replacing whatever has the new name. Fails with the system error.
Expected<void> rename_replacing(const Path& from, const Path& to);
// Deletes a file (not a folder). Fails with the system error.
Expected<void> delete_file(const Path& path);

// The system's final path of what `path` names, links resolved, in its long-path form.
std::optional<Path> canonical_path(const Path& path);

// Creates the folder and every missing folder above it; an existing folder is success.
Expected<void> create_directories(const Path& path);

// Creates the folder (its parent must exist) so that only the current user has access to it; an
// existing entry of that name is left as it is. Fails with the system error.
Expected<void> create_private_directory(const Path& path);
// Creates the file empty so that only the current user has access to it; an existing entry of
// that name is left as it is. Fails with the system error.
Expected<void> create_private_file(const Path& path);
// Takes access away from everyone but the current user on the entry itself (a link is neither
// followed nor changed), where the user owns it: on POSIX the group's and others' mode bits go
// (the user's own stay); on Windows what the user's own folders give is kept. A missing entry
// is success.
Expected<void> make_private(const Path& path);
// Whether the entry itself (a link is not followed) is a folder owned by the current user that
// no one else has access to. Fails with the system error when it cannot be looked at.
Expected<bool> is_private_directory(const Path& path);

// A lock on a file that separate processes take (and separate handles in one process). It ends
// when the object is destroyed or when the process ends, however it ends.
class FileLock {
 public:
  FileLock() = default;
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

  // Takes the lock for this holder alone, without waiting: false when another holder has it.
  // Fails with the system error.
  Expected<bool> try_lock_exclusive();
  // Takes the lock shared with other shared holders, without waiting: false when another holder
  // has it alone. Fails with the system error.
  Expected<bool> try_lock_shared();
  // Holds the lock shared with other shared holders, waiting while one holds it alone; replaces
  // this holder's exclusive hold. Fails with the system error.
  Expected<void> lock_shared();

 private:
  friend Expected<FileLock> open_lock_file(const Path& path);
  explicit FileLock(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_ = -1;  // the system's handle; -1 is none
  bool exclusive_ = false;     // an exclusive hold that Windows releases apart from a shared one
};

// Opens the file to lock, creating it (private to the current user) when missing; takes no lock
// yet. Fails with the system error.
Expected<FileLock> open_lock_file(const Path& path);

// ---- user environment -----------------------------------------------------------------------

// The user's locale name from the system, when the system has one (none on POSIX).
std::optional<std::string> user_locale_name();
// The user's roaming application-data folder, when the system can name it.
std::optional<Path> roaming_app_data_folder();
// The system's temporary folder.
Path temporary_folder();
// The user's local (not roaming) application-data folder, when the system can name it; the web
// view keeps its own files there.
std::optional<Path> local_app_data_folder();

// ---- process --------------------------------------------------------------------------------

// Writes the message and a line break to the error output and ends the process at once through
// the system's fail-fast mechanism, without clean-up.
[[noreturn]] void fail_fast(std::string_view message);

// ---- threads --------------------------------------------------------------------------------

// Runs `work` on a new thread with a stack of `stack_bytes` and waits for its end. Fails with the
// system error when the thread cannot be created.
Expected<void> run_on_new_thread(std::size_t stack_bytes, const std::function<void()>& work);
// The processors the calling thread may run on, which the threads it starts inherit: its
// affinity, which taskset or a container's processor set may have narrowed (the process's on
// Windows); 0 when the system does not tell.
unsigned usable_processors();

}  // namespace tandrel::platform

// ---- base helpers the engine and the command layer share ------------------------------------

namespace tandrel {

// The one time rule: whole seconds since 1970-01-01 UTC, truncated; 0 before 1970.
std::int64_t unix_seconds(std::chrono::system_clock::time_point time);

// Only A to Z are changed.
std::string ascii_lowercase(std::string_view text);

// How a path is taken apart for name tests, path order and backup names.
enum class ComponentKind { root, parent, name };

struct PathComponent {
  ComponentKind kind;  // a drive, prefix or root; ".."; or a normal name
  std::string text;    // display text
};

// The components that count: the empty name of a trailing separator and "." are left out.
std::vector<PathComponent> components_of(const std::filesystem::path& path);
// The path without trailing separators and "." components.
std::filesystem::path trimmed(std::filesystem::path path);
// None for a path that ends in a root (or is empty); "" for a single relative name.
std::optional<std::filesystem::path> parent_of(const std::filesystem::path& path);

// Path order: component by component (root, then each name by the bytes of its UTF-8 text);
// repeated and trailing separators and "." components make no difference; letter case does.
bool path_less(const std::filesystem::path& a, const std::filesystem::path& b);
bool path_equal(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace tandrel
