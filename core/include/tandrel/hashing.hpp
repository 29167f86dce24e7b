// File content hashes (BLAKE3) for a scan, file identities, and the mapping of a failed file
// call's system error to the engine's error kinds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tandrel/errors.hpp"
#include "tandrel/store.hpp"

namespace tandrel {

namespace platform {
class ReadFile;
struct Error;
}

// The one read buffer of hash_file.
inline constexpr std::size_t HASH_CHUNK_SIZE = 65536;

// Two paths with equal identities are the same file.
struct FileIdentity {
  std::string volume_key;  // 8 upper-case hexadecimal digits
  std::string file_index;  // 16 upper-case hexadecimal digits, high half first
  bool operator==(const FileIdentity&) const = default;
};

// The 64 lower-case hexadecimal digits of the file's BLAKE3 hash, or the I/O error that stopped
// opening or reading it (a refusal, never a read or a wait, for a path that names no regular
// file: a FIFO, a device, a folder). Reads through one HASH_CHUNK_SIZE buffer; the file is closed on return.
std::expected<std::string, IoError> file_blake3(const std::filesystem::path& path);
// The same digest of an open file, read from where it stands to its end; the file stays open.
std::expected<std::string, IoError> file_blake3(platform::ReadFile& file);
// The same, reading through the caller's buffer of at least HASH_CHUNK_SIZE bytes, which a thread
// that hashes many files keeps from file to file.
std::expected<std::string, IoError> file_blake3(platform::ReadFile& file, std::span<std::byte> buffer);

// The same digest, also stored in the row
// `file_id` of `files`. nullopt when the file cannot be opened or read: that becomes a
// `scan_errors` row of the scan instead, with `error_text`'s text. Only database failures are errors.
Result<std::optional<std::string>> hash_file(Store& store, std::int64_t scan_id, std::int64_t file_id,
                                             const std::filesystem::path& path, const ErrorText& error_text);

// The identity of the file the path names (links followed). A path that names no regular file
// is NotRegularFile.
Result<FileIdentity> file_identity(const std::filesystem::path& path);
// The same for a caller that goes on without an identity: nullopt when the file cannot be opened
// or queried; only a path that names no regular file is an error.
Result<std::optional<FileIdentity>> optional_file_identity(const std::filesystem::path& path);

// The error of a failed read of `path` for a caller that names the file: the path kinds of
// map_windows_error for a system error, NotRegularFile or LinkInPath for a refusal.
CoreError read_error(const std::filesystem::path& path, const IoError& error);
// The texts of an identity the system gave as numbers.
FileIdentity file_identity_texts(std::uint32_t volume_serial, std::uint64_t file_index);

// The error for a failed file call on `path`.
// Access denied: PermissionDenied; a sharing or lock conflict: FileLocked; anything else
// OsFailure.
CoreError map_windows_error(const std::filesystem::path& path, const platform::Error& error);

}  // namespace tandrel
