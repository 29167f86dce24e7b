// The page files compiled into the program: brotli streams in a perfect-hash table.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "tandrel/shell/assets.hpp"

namespace tandrel::shell {

// The hashes recorded for one HTML file.
struct PageCspHashes {
  std::string_view html_key;
  std::span<const CspHash> hashes;
};

// What the asset embedder generates. `slots` has a power-of-two size; a slot holds the index of
// the entry whose seeded key hash selects it, or -1.
struct AssetTableData {
  std::span<const AssetEntry> entries;
  std::span<const std::int32_t> slots;
  std::uint64_t seed = 0;
  std::span<const CspHash> global_hashes;
  std::span<const PageCspHashes> page_hashes;
};

// Seeded FNV-1a over the key's bytes; the embedder picks a seed under which no two keys share a slot.
constexpr std::uint64_t asset_key_hash(std::string_view key, std::uint64_t seed) {
  std::uint64_t h = 0xcbf29ce484222325ULL ^ (seed * 0x9e3779b97f4a7c15ULL);
  for (const char c : key) {
    h ^= static_cast<std::uint8_t>(c);
    h *= 0x100000001b3ULL;
  }
  h ^= h >> 29;
  return h;
}

class AssetTable final : public Assets {
 public:
  explicit AssetTable(const AssetTableData& data) : data_(data) {}

  void setup() override {}
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override;
  std::span<const AssetEntry> entries() const override { return data_.entries; }
  std::vector<CspHash> csp_hashes(std::string_view html_key) const override;

  // The entry with exactly this key, found without allocating; nullptr when there is none.
  const AssetEntry* find(std::string_view key) const;

 private:
  AssetTableData data_;
};

}  // namespace tandrel::shell
