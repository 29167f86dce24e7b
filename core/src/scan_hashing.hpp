// Size-first hashing: a file's content is read only once a second file of its size turns up,
// and equal hashes are counted across the whole scan.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>

#include "tandrel/errors.hpp"
#include "tandrel/scan.hpp"
#include "tandrel/store.hpp"

namespace tandrel {

class SizeFirstHasher {
 public:
  SizeFirstHasher(Store& store, std::int64_t scan_id) : store_(store), scan_id_(scan_id) {}

  // Takes a file just inserted as row `file_id`; hashes what its size calls for and updates the
  // record's phase and counters. Fails only on a database error.
  Result<void> add(const std::filesystem::path& path, std::int64_t file_id, std::uint64_t size,
                   ScanProgress& progress);

 private:
  struct Pending {
    std::filesystem::path path;
    std::int64_t file_id;
  };

  // The file's count of its hash after hashing it; nullopt when it could not be read.
  Result<std::optional<std::uint64_t>> hash_and_count(const std::filesystem::path& path, std::int64_t file_id,
                                                      ScanProgress& progress);

  Store& store_;
  std::int64_t scan_id_;
  // The first file of a size while it is unhashed; nothing once a second one has appeared.
  std::unordered_map<std::uint64_t, std::optional<Pending>> pending_by_size_;
  // How many hashed files of this scan had each hash.
  std::unordered_map<std::string, std::uint64_t> hash_counts_;
};

}  // namespace tandrel
