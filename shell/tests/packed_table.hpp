// An AssetTable over files packed at test time by the asset embedder's own code.
#pragma once

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

#include "asset_pack.hpp"
#include "tandrel/shell/asset_table.hpp"

namespace tandrel::testing {

class PackedTable {
 public:
  explicit PackedTable(tools::PackedAssets packed) : packed_(std::move(packed)) {
    for (const auto& file : packed_.files) entries_.push_back({file.key, file.stored});
    for (const auto& hash : packed_.script_hashes) hashes_.push_back({shell::CspHash::Kind::Script, hash});
    table_ = std::make_unique<shell::AssetTable>(
        shell::AssetTableData{entries_, packed_.slots, packed_.seed, hashes_, {}});
  }
  // Views point into `packed_`, whose short keys live inside the strings: never copied or moved.
  PackedTable(const PackedTable&) = delete;
  PackedTable& operator=(const PackedTable&) = delete;

  // Packs the folder; fails the test when packing fails.
  static PackedTable of_folder(const std::filesystem::path& folder);

  const shell::AssetTable& table() const { return *table_; }
  tools::PackedAssets& packed() { return packed_; }

 private:
  tools::PackedAssets packed_;
  std::vector<shell::AssetEntry> entries_;
  std::vector<shell::CspHash> hashes_;
  std::unique_ptr<shell::AssetTable> table_;
};

inline PackedTable PackedTable::of_folder(const std::filesystem::path& folder) {
  auto packed = tools::pack_asset_folder(folder);
  if (!packed) throw std::runtime_error(packed.error());
  return PackedTable(std::move(*packed));
}

}  // namespace tandrel::testing
