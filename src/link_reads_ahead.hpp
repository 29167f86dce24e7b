// The files of a link run read on hashing threads ahead of the swaps, in the order the run comes
// to them: each group's surviving copy (for its first reading), then the group's copies. A
// reading ahead vouches for nothing by itself: the run takes its digest only for a file it opens
// itself and finds with the very facts the reading had before and after it, and reads any other
// file again on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "tandrel/scan_hash_pool.hpp"
#include "tandrel/planner.hpp"

namespace tandrel {

class RootFolders;

class LinkReadsAhead {
 public:
  // The files, in the order next() gives them back: for each operation that is not already
  // linked, its surviving copy when it differs from the last such operation's, then its copy.
  // The plan and the roots must outlive this.
  LinkReadsAhead(const std::vector<LinkOp>& plan, const RootFolders& roots);

  // The next file's reading, waiting for it; nullopt once every file was given.
  std::optional<HashPool::Done> next();

 private:
  void submit_ahead();

  std::vector<std::string_view> paths_;
  std::size_t submitted_ = 0;
  std::size_t taken_ = 0;
  HashPool pool_;
};

}  // namespace tandrel
