#include "tandrel/hashing.hpp"

#include <blake3.h>

#include <array>
#include <memory>
#include <span>

#include "tandrel/platform.hpp"

namespace tandrel {

namespace {

// Every scanned file's identity goes through here: digit by digit, not through a formatted print.
std::string upper_hex(std::uint64_t value, int digits) {
  std::string text(static_cast<std::size_t>(digits), '0');
  for (int i = digits - 1; i >= 0 && value != 0; --i, value >>= 4) text[static_cast<std::size_t>(i)] = "0123456789ABCDEF"[value & 0xf];
  return text;
}

// The identity, or the platform error of the failed open or query.
platform::Expected<FileIdentity> identity_or_code(const std::filesystem::path& path) {
  const auto file = platform::open_for_read(path);
  if (!file) return std::unexpected(file.error());
  const auto identity = file->identity();
  if (!identity) return std::unexpected(identity.error());
  return file_identity_texts(identity->volume_serial, identity->file_index);
}

CoreError identity_error(const std::filesystem::path& path, const platform::Error& error) {
  if (error.is(platform::Error::Kind::not_regular_file)) return error_kind::NotRegularFile{platform::display_text(path)};
  return map_windows_error(path, error);
}

}  // namespace

std::expected<std::string, IoError> file_blake3(const std::filesystem::path& path) {
  auto file = platform::open_for_read(path);
  if (!file) return std::unexpected(IoError{file.error(), platform::display_text(path)});
  return file_blake3(*file);
}

std::expected<std::string, IoError> file_blake3(platform::ReadFile& file) {
  const auto buffer = std::make_unique_for_overwrite<std::byte[]>(HASH_CHUNK_SIZE);
  auto digest = file_digest(file, std::span(buffer.get(), HASH_CHUNK_SIZE));
  if (!digest) return std::unexpected(std::move(digest).error());
  return digest_hex(*digest);
}

std::expected<Digest, IoError> file_digest(platform::ReadFile& file, std::span<std::byte> buffer) {
  blake3_hasher hasher;
  blake3_hasher_init(&hasher);
  for (;;) {
    const auto n = file.read(buffer);
    if (!n) return std::unexpected(IoError{n.error(), {}});
    if (*n == 0) break;
    blake3_hasher_update(&hasher, buffer.data(), *n);
  }
  static_assert(std::tuple_size_v<Digest> == BLAKE3_OUT_LEN);
  Digest digest{};
  blake3_hasher_finalize(&hasher, digest.data(), digest.size());
  return digest;
}

std::string digest_hex(const Digest& digest) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex(2 * digest.size(), '0');
  for (std::size_t i = 0; i < digest.size(); ++i) {
    hex[2 * i] = digits[digest[i] >> 4];
    hex[2 * i + 1] = digits[digest[i] & 0x0F];
  }
  return hex;
}

Result<FileIdentity> file_identity(const std::filesystem::path& path) {
  auto identity = identity_or_code(path);
  if (!identity) return std::unexpected(identity_error(path, identity.error()));
  return std::move(*identity);
}

Result<std::optional<FileIdentity>> optional_file_identity(const std::filesystem::path& path) {
  auto identity = identity_or_code(path);
  if (identity) return std::optional<FileIdentity>(std::move(*identity));
  if (identity.error().is(platform::Error::Kind::not_regular_file)) return std::unexpected(identity_error(path, identity.error()));
  return std::optional<FileIdentity>();
}

CoreError read_error(const std::filesystem::path& path, const IoError& error) {
  switch (error.error.kind) {
    case platform::Error::Kind::not_regular_file:
      return error_kind::NotRegularFile{platform::display_text(path)};
    case platform::Error::Kind::link_refused:
      return error_kind::LinkInPath{platform::display_text(path)};
    case platform::Error::Kind::os:
      break;
  }
  return map_windows_error(path, error.error);
}

FileIdentity file_identity_texts(std::uint32_t volume_serial, std::uint64_t file_index) {
  return FileIdentity{upper_hex(volume_serial, 8), upper_hex(file_index, 16)};
}

CoreError map_windows_error(const std::filesystem::path& path, const platform::Error& error) {
  std::string text = platform::display_text(path);
  switch (platform::classify_error(error)) {
    case platform::ErrorClass::Locked:
      return error_kind::FileLocked{std::move(text)};
    case platform::ErrorClass::AccessDenied:
      return error_kind::PermissionDenied{std::move(text)};
    case platform::ErrorClass::Other:
      break;
  }
  return error_kind::OsFailure{std::move(text), error};
}

}  // namespace tandrel
