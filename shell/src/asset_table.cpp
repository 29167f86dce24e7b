#include "tandrel/shell/asset_table.hpp"

#include "brotli_decode.hpp"

namespace tandrel::shell {

const AssetEntry* AssetTable::find(std::string_view key) const {
  if (data_.slots.empty()) return nullptr;
  const std::size_t slot = asset_key_hash(key, data_.seed) & (data_.slots.size() - 1);
  const std::int32_t index = data_.slots[slot];
  if (index < 0 || static_cast<std::size_t>(index) >= data_.entries.size()) return nullptr;
  const AssetEntry& entry = data_.entries[static_cast<std::size_t>(index)];
  return entry.key == key ? &entry : nullptr;
}

std::optional<std::vector<std::uint8_t>> AssetTable::get(std::string_view key) const {
  const AssetEntry* entry = find(key);
  if (entry == nullptr) return std::nullopt;
  return brotli_decode(entry->stored);
}

std::vector<CspHash> AssetTable::csp_hashes(std::string_view html_key) const {
  std::vector<CspHash> hashes(data_.global_hashes.begin(), data_.global_hashes.end());
  for (const PageCspHashes& page : data_.page_hashes) {
    if (page.html_key == html_key) hashes.insert(hashes.end(), page.hashes.begin(), page.hashes.end());
  }
  return hashes;
}

}  // namespace tandrel::shell
