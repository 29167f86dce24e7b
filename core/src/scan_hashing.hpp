// Size-first hashing: a file's content is read only once a second file of its size turns up,
// and equal hashes are counted across the whole scan, once per file: a name of a file already
// counted under its hash adds no copy.
//
// Two halves. HashPlanner runs as the walk goes, ahead of the rows, and names the files to read,
// so that hashing threads can read them while the scan thread writes rows. SizeFirstHasher runs
// in walk order once a file's row is in, takes the hashes and counts them. The planner assumes
// every row insert succeeds; when one fails, it has named a superset of what the hasher asks for
// (an extra read, never a missing one).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "tandrel/scan_hash_pool.hpp"
#include "tandrel/errors.hpp"
#include "tandrel/hashing.hpp"
#include "tandrel/scan.hpp"

namespace tandrel {

class HashPlanner {
 public:
  // Takes the next file of the walk that will get a row, named by `ticket` and its display
  // text; appends to `jobs` what its size calls for reading: nothing, this file, or the earlier
  // file of its size and this one.
  void add(std::uint64_t ticket, std::string path, std::uint64_t size, std::vector<HashPool::Job>& jobs);

 private:
  // The first file of a size until a second one appears; nothing afterwards.
  std::unordered_map<std::uint64_t, std::optional<HashPool::Job>> first_by_size_;
};

class SizeFirstHasher {
 public:
  // The stored outcome of hashing the file of `ticket`, whose row is `file_id`: its hash text,
  // nullopt when it could not be read (a `scan_errors` row says why), or a database error.
  using HashOf = std::function<Result<std::optional<std::string>>(std::uint64_t ticket, std::int64_t file_id)>;

  explicit SizeFirstHasher(HashOf hash_of) : hash_of_(std::move(hash_of)) {}

  // What the next file of a size is to the scan: the first of its size, which is not hashed yet;
  // the second, which has itself and the first hashed; or a later one, hashed alone. A file after
  // the first is hashed as soon as its row is in, so the scan reads it first and writes its row
  // with the hash.
  enum class Arrival : std::uint8_t { first, second, later };
  Arrival arrival(std::uint64_t size) const;

  // Takes a file just inserted as row `file_id`, with its identity as stored (none when it could
  // not be read); hashes what its size calls for and updates the record's phase and counters.
  // Fails only on a database error.
  Result<void> add(std::uint64_t ticket, std::int64_t file_id, std::uint64_t size,
                   const std::optional<FileIdentity>& identity, ScanProgress& progress);

 private:
  // An identity in the few bytes kept of it per hash.
  struct FileKey {
    std::uint64_t file_index;
    std::uint32_t volume_serial;
    bool operator==(const FileKey&) const = default;
  };
  static std::optional<FileKey> key_of(const std::optional<FileIdentity>& identity);

  struct Pending {
    std::uint64_t ticket;
    std::int64_t file_id;
    std::optional<FileKey> file;
  };
  using Digest = std::array<std::uint8_t, 32>;

  // Hashes the file; true when it is one more copy of a content seen before: its hash was seen
  // and it is none of that hash's files (a file without identity is a file of its own). False
  // also when it could not be read.
  Result<bool> hash_and_count(const Pending& file, ScanProgress& progress);

  HashOf hash_of_;
  // The first file of a size while it is unhashed; nothing once a second one has appeared.
  std::unordered_map<std::uint64_t, std::optional<Pending>> pending_by_size_;
  // Every hash of this scan's hashed files, kept by the digest's bytes (half the memory of its
  // text), with the identities of its files.
  struct DigestHash {
    std::size_t operator()(const Digest& digest) const;
  };
  std::unordered_map<Digest, std::vector<FileKey>, DigestHash> files_by_hash_;
};

}  // namespace tandrel
