#include "scan_hashing.hpp"

#include <utility>

#include "tandrel/hashing.hpp"

namespace tandrel {

Result<std::optional<std::uint64_t>> SizeFirstHasher::hash_and_count(const std::filesystem::path& path,
                                                                     std::int64_t file_id, ScanProgress& progress) {
  const std::optional<std::string> hash = TRY(hash_file(store_, scan_id_, file_id, path));
  if (!hash) return std::nullopt;  // unreadable: hash_file recorded why
  ++progress.files_hashed;
  return ++hash_counts_[*hash];
}

Result<void> SizeFirstHasher::add(const std::filesystem::path& path, std::int64_t file_id, std::uint64_t size,
                                  ScanProgress& progress) {
  auto [slot, first_of_size] = pending_by_size_.try_emplace(size, Pending{path, file_id});
  if (first_of_size) return {};

  progress.phase = ScanPhase::hashing;
  std::optional<Pending> earlier = std::exchange(slot->second, std::nullopt);
  if (earlier) {
    // The first file of this size: its hash is new to the scan, so it is no extra copy.
    TRY(hash_and_count(earlier->path, earlier->file_id, progress));
  }
  const std::optional<std::uint64_t> count = TRY(hash_and_count(path, file_id, progress));
  if (count && *count >= 2) {
    ++progress.extra_copies;
    progress.reclaimable_bytes += size;
  }
  return {};
}

}  // namespace tandrel
