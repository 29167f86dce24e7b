// Size-first hashing: a file's content is read only once a second file of its size turns up,
// and equal hashes are counted across the whole scan, once per file: a name of a file already
// counted under its hash adds no copy.
//
// One owner on the scan thread keeps the rule, with one entry per size. It names the reads as the
// scan takes the walked files, ahead of their rows, so that the hashing threads read while the
// scan writes rows; it then decides, row by row, which hashes the scan takes. The reads are named
// as if every row went in; where one is refused, they are a superset of the hashes taken (an
// extra read, never a missing one).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "tandrel/scan_hash_pool.hpp"
#include "tandrel/errors.hpp"
#include "tandrel/hashing.hpp"
#include "tandrel/scan.hpp"

namespace tandrel {

class SizeFirstHashing {
 public:
  // An identity in the few bytes kept of it per hash.
  struct FileKey {
    std::uint64_t file_index;
    std::uint32_t volume_serial;
    bool operator==(const FileKey&) const = default;
  };
  // A file whose row is in and whose hash the scan takes now.
  struct ToHash {
    std::uint64_t ticket;
    std::int64_t file_id;
    std::optional<FileKey> file;  // none when its identity could not be read
  };
  // The hashes a new row calls for, in this order: none for the first row of its size; the
  // earlier file (whose row went in without its hash) and this one for the second; this one
  // alone for a later one.
  struct RowHashes {
    std::optional<ToHash> earlier;
    std::optional<ToHash> self;
  };
  // What the next row of a size is: the first of its size, the second, or a later one.
  enum class Arrival : std::uint8_t { first, second, later };

  // Takes the next walked file that is to get a row, named by `ticket` and its display text;
  // appends the reads its size calls for: nothing, this file, or the earlier file of its size and
  // this one.
  void plan(std::uint64_t ticket, std::string path, std::uint64_t size, std::vector<HashPool::Job>& reads);

  Arrival arrival(std::uint64_t size) const;
  // Takes a file just inserted as row `file_id`, with its identity as stored.
  RowHashes row_in(std::uint64_t ticket, std::int64_t file_id, std::uint64_t size,
                   const std::optional<FileIdentity>& identity);
  // Counts a file of `size` hashed to `digest` into the record's counters: one more hashed file,
  // and one more copy when its hash was seen before and it is none of that hash's files (a file
  // without identity is a file of its own).
  void count_hashed(const ToHash& file, const Digest& digest, std::uint64_t size, ScanProgress& progress);

 private:
  static std::optional<FileKey> key_of(const std::optional<FileIdentity>& identity);

  // A size's state: what has been named for reading, and what has rows.
  struct Size {
    std::optional<HashPool::Job> unread;  // the only file planned so far, not named for reading
    bool planned_many = false;            // a second file has been planned: every file is read
    std::optional<ToHash> unhashed;       // the only file with a row so far, not hashed
    bool rows_many = false;               // a second row has gone in: every row is hashed
  };
  std::unordered_map<std::uint64_t, Size> by_size_;

  // Every hash of this scan's hashed files, kept by the digest's bytes, with the identities of
  // its files.
  struct DigestHash {
    std::size_t operator()(const Digest& digest) const;
  };
  std::unordered_map<Digest, std::vector<FileKey>, DigestHash> files_by_hash_;
};

}  // namespace tandrel
