// Turns a built page folder into the data of an AssetTable: every file brotli-compressed, a
// perfect-hash slot table with its seed, and the script hashes, written out as C++ source.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel::tools {

struct PackedFile {
  std::string key;                  // "/" + the path below the folder, "/" between folders
  std::vector<std::uint8_t> stored;  // one brotli stream of the whole file
  std::size_t original_size = 0;
};

struct PackedAssets {
  std::vector<PackedFile> files;  // in key order
  std::vector<std::int32_t> slots;
  std::uint64_t seed = 0;
  std::vector<std::string> script_hashes;  // one per script file, "'sha256-<base64>'"
};

std::expected<std::vector<std::uint8_t>, std::string> brotli_compress(std::span<const std::uint8_t> bytes);

// "'sha256-" + the standard Base64 of the SHA-256 digest + "'".
std::string sha256_csp_hash(std::span<const std::uint8_t> bytes);

// A seed and a power-of-two slot table under which each key selects its own slot.
struct PerfectHash {
  std::uint64_t seed = 0;
  std::vector<std::int32_t> slots;
};
PerfectHash perfect_hash(std::span<const std::string> keys);

// Every regular file below `folder`; an error text when the folder is missing or holds no
// "index.html", or a file cannot be read.
std::expected<PackedAssets, std::string> pack_asset_folder(const std::filesystem::path& folder);

// C++ source that defines `const tandrel::shell::AssetTableData& tandrel::generated::<function>()`.
std::string asset_table_source(const PackedAssets& assets, std::string_view function);

// Shared by the generators: a C++ string literal, and a byte array initialiser.
std::string cpp_string_literal(std::string_view text);
std::string cpp_byte_list(std::span<const std::uint8_t> bytes);

}  // namespace tandrel::tools
