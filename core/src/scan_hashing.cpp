#include "scan_hashing.hpp"

#include <algorithm>
#include <charconv>
#include <system_error>
#include <utility>

namespace tandrel {

void HashPlanner::add(std::uint64_t ticket, std::string path, std::uint64_t size, std::vector<HashPool::Job>& jobs) {
  auto [slot, first_of_size] = first_by_size_.try_emplace(size);
  if (first_of_size) {
    slot->second = HashPool::Job{ticket, std::move(path)};
    return;
  }
  if (std::optional<HashPool::Job> earlier = std::exchange(slot->second, std::nullopt)) {
    jobs.push_back(std::move(*earlier));
  }
  jobs.push_back(HashPool::Job{ticket, std::move(path)});
}

namespace {

int hex_value(char c) { return c <= '9' ? c - '0' : c - 'a' + 10; }

}  // namespace

std::size_t SizeFirstHasher::DigestHash::operator()(const Digest& digest) const {
  // A digest's bytes are uniform already.
  std::size_t value = 0;
  for (std::size_t i = 0; i < sizeof value; ++i) value = (value << 8) | digest[i];
  return value;
}

SizeFirstHasher::Arrival SizeFirstHasher::arrival(std::uint64_t size) const {
  const auto found = pending_by_size_.find(size);
  if (found == pending_by_size_.end()) return Arrival::first;
  return found->second ? Arrival::second : Arrival::later;
}

std::optional<SizeFirstHasher::FileKey> SizeFirstHasher::key_of(const std::optional<FileIdentity>& identity) {
  if (!identity) return std::nullopt;
  // The texts file_identity_texts writes: hexadecimal digits of the two numbers.
  const auto parse = [](const std::string& text, auto& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
  };
  FileKey key{};
  if (!parse(identity->file_index, key.file_index) || !parse(identity->volume_key, key.volume_serial)) {
    return std::nullopt;
  }
  return key;
}

Result<bool> SizeFirstHasher::hash_and_count(const Pending& file, ScanProgress& progress) {
  const std::optional<std::string> hash = TRY(hash_of_(file.ticket, file.file_id));
  if (!hash) return false;  // unreadable: a scan error row says why
  ++progress.files_hashed;
  // 64 lower-case hexadecimal digits, as file_blake3 writes them.
  Digest digest{};
  for (std::size_t i = 0; i < digest.size() && 2 * i + 1 < hash->size(); ++i) {
    digest[i] = static_cast<std::uint8_t>(hex_value((*hash)[2 * i]) << 4 | hex_value((*hash)[2 * i + 1]));
  }
  auto [slot, new_hash] = files_by_hash_.try_emplace(digest);
  std::vector<FileKey>& files = slot->second;
  if (file.file) {
    // Another name of a file counted already frees nothing when linked.
    if (std::find(files.begin(), files.end(), *file.file) != files.end()) return false;
    files.push_back(*file.file);
  }
  return !new_hash;
}

Result<void> SizeFirstHasher::add(std::uint64_t ticket, std::int64_t file_id, std::uint64_t size,
                                  const std::optional<FileIdentity>& identity, ScanProgress& progress) {
  auto [slot, first_of_size] = pending_by_size_.try_emplace(size, Pending{ticket, file_id, key_of(identity)});
  if (first_of_size) return {};

  progress.phase = ScanPhase::hashing;
  std::optional<Pending> earlier = std::exchange(slot->second, std::nullopt);
  if (earlier) {
    // The first file of this size: its hash is new to the scan, so it is no extra copy.
    TRY(hash_and_count(*earlier, progress));
  }
  if (TRY(hash_and_count(Pending{ticket, file_id, key_of(identity)}, progress))) {
    ++progress.extra_copies;
    progress.reclaimable_bytes += size;
  }
  return {};
}

}  // namespace tandrel
