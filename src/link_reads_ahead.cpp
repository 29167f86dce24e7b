#include "link_reads_ahead.hpp"

#include <algorithm>

#include "tandrel/platform.hpp"

namespace tandrel {

namespace {

// Readings kept ahead of the run: enough to keep every hashing thread busy while the run waits
// on its renames, few enough that their digests weigh nothing.
constexpr std::size_t READS_AHEAD = 64;

std::vector<std::string_view> order_of(const std::vector<LinkOp>& plan) {
  std::vector<std::string_view> paths;
  const std::string* canonical = nullptr;
  for (const LinkOp& op : plan) {
    if (op.already_linked) continue;
    if (canonical == nullptr || *canonical != op.canonical_path) paths.push_back(op.canonical_path);
    canonical = &op.canonical_path;
    paths.push_back(op.target_path);
  }
  return paths;
}

}  // namespace

LinkReadsAhead::LinkReadsAhead(const std::vector<LinkOp>& plan, const RootFolders& roots)
    : paths_(order_of(plan)), pool_(hash_thread_count(platform::usable_processors()), roots) {
  submit_ahead();
}

std::optional<HashPool::Done> LinkReadsAhead::next() {
  if (taken_ == paths_.size()) return std::nullopt;
  auto done = pool_.take(taken_++);
  // Topped up by halves, so that a batch wakes the threads once.
  if (submitted_ - taken_ <= READS_AHEAD / 2) submit_ahead();
  return done;
}

void LinkReadsAhead::submit_ahead() {
  std::vector<HashPool::Job> jobs;
  const std::size_t until = std::min(paths_.size(), taken_ + READS_AHEAD);
  for (; submitted_ < until; ++submitted_) jobs.push_back({submitted_, std::string(paths_[submitted_]), true});
  pool_.submit(jobs);
}

}  // namespace tandrel
