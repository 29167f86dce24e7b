/*
 * Keeps one Size record per file size and applies the same rule in two phases. plan() names reads
 * as walked files are taken, and row_in() decides, as rows go in, which hashes the scan takes. In
 * both phases the first file of a size is held back, and the second releases it together with
 * itself. After that, every file of that size goes straight through. count_hashed() keeps each
 * digest's distinct file identities to count extra copies and reclaimable bytes.
 */
#include "scan_hashing.hpp"

#include <algorithm>
#include <charconv>
#include <system_error>
#include <utility>

namespace tandrel {

void SizeFirstHashing::plan(std::uint64_t ticket, std::string path, std::uint64_t size,
                            std::vector<HashPool::Job>& reads) {
  // Example with three files of size 10: the first waits in unread with no read. The second pushes
  // the first's job and then its own. The third finds unread empty and pushes only itself.
  auto [slot, first_of_size] = by_size_.try_emplace(size);
  Size& state = slot->second;
  if (first_of_size) {
    state.unread = HashPool::Job{ticket, std::move(path)};
    return;
  }
  state.planned_many = true;
  if (std::optional<HashPool::Job> earlier = std::exchange(state.unread, std::nullopt)) {
    reads.push_back(std::move(*earlier));
  }
  reads.push_back(HashPool::Job{ticket, std::move(path)});
}

SizeFirstHashing::Arrival SizeFirstHashing::arrival(std::uint64_t size) const {
  const auto found = by_size_.find(size);
  if (found == by_size_.end()) return Arrival::first;
  if (found->second.rows_many) return Arrival::later;
  // A size seen only by plan() has no row yet, so its next row is still the first.
  return found->second.unhashed ? Arrival::second : Arrival::first;
}

SizeFirstHashing::RowHashes SizeFirstHashing::row_in(std::uint64_t ticket, std::int64_t file_id, std::uint64_t size,
                                                     const std::optional<FileIdentity>& identity) {
  Size& state = by_size_[size];
  ToHash file{ticket, file_id, key_of(identity)};
  if (!state.rows_many && !state.unhashed) {
    state.unhashed = file;
    return {};
  }
  state.rows_many = true;
  return RowHashes{std::exchange(state.unhashed, std::nullopt), file};
}

std::size_t SizeFirstHashing::DigestHash::operator()(const Digest& digest) const {
  // A digest's bytes are uniform already.
  std::size_t value = 0;
  // On a 64-bit size_t this takes the digest's first eight bytes, big-endian, as the bucket hash.
  for (std::size_t i = 0; i < sizeof value; ++i) value = (value << 8) | digest[i];
  return value;
}

std::optional<SizeFirstHashing::FileKey> SizeFirstHashing::key_of(const std::optional<FileIdentity>& identity) {
  if (!identity) return std::nullopt;
  // The texts file_identity_texts writes: hexadecimal digits of the two numbers.
  const auto parse = [](const std::string& text, auto& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    // The end check rejects trailing non-hexadecimal characters. A number too large for its field
    // fails with result_out_of_range, for example a volume number above 32 bits.
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
  };
  FileKey key{};
  if (!parse(identity->file_index, key.file_index) || !parse(identity->volume_key, key.volume_serial)) {
    return std::nullopt;
  }
  return key;
}

void SizeFirstHashing::count_hashed(const ToHash& file, const Digest& digest, std::uint64_t size,
                                    ScanProgress& progress) {
  ++progress.files_hashed;
  auto [slot, new_hash] = files_by_hash_.try_emplace(digest);
  std::vector<FileKey>& files = slot->second;
  if (file.file) {
    // Another name of a file counted already frees nothing when linked.
    if (std::find(files.begin(), files.end(), *file.file) != files.end()) return;
    files.push_back(*file.file);
  }
  // A file without identity is never recorded, so each such file whose hash was seen before adds a
  // copy and its size.
  if (!new_hash) {
    ++progress.extra_copies;
    progress.reclaimable_bytes += size;
  }
}

}  // namespace tandrel
