// File content hashes (BLAKE3) for a scan, file identities, and the mapping of a failed file
// call's system error to the engine's error kinds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tandrel/errors.hpp"

namespace tandrel {

namespace platform {
class ReadFile;
struct Error;
}

// The size of the read buffer every hash is read through.
inline constexpr std::size_t HASH_CHUNK_SIZE = 65536;

// Two paths with equal identities are the same file.
struct FileIdentity {
  std::string volume_key;  // 8 upper-case hexadecimal digits
  std::string file_index;  // 16 upper-case hexadecimal digits, high half first
  bool operator==(const FileIdentity&) const = default;
};

// A BLAKE3 digest, its 32 bytes; rows and records hold its text, digest_hex.
using Digest = std::array<std::uint8_t, 32>;
// The 64 lower-case hexadecimal digits of the digest.
std::string digest_hex(const Digest& digest);

// The file's BLAKE3 digest, read from where it stands to its end through the caller's buffer of
// at least HASH_CHUNK_SIZE bytes, which a thread that hashes many files keeps from file to file;
// the file stays open.
std::expected<Digest, IoError> file_digest(platform::ReadFile& file, std::span<std::byte> buffer);

// The digest_hex text of the file's BLAKE3 hash, or the I/O error that stopped opening or reading
// it (a refusal, never a read or a wait, for a path that names no regular file: a FIFO, a device,
// a folder). Reads through one HASH_CHUNK_SIZE buffer; the file is closed on return.
std::expected<std::string, IoError> file_blake3(const std::filesystem::path& path);
// The same text of an open file, read from where it stands to its end; the file stays open.
std::expected<std::string, IoError> file_blake3(platform::ReadFile& file);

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
