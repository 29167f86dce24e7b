// The scan's hashing threads and the two halves of size-first hashing.
#include "tandrel/scan_hash_pool.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "tandrel/platform.hpp"
#include "tandrel/rooted_files.hpp"
#include "scan_hashing.hpp"
#include "tandrel/hashing.hpp"
#include "tandrel/page_contract.hpp"
#include "test_support.hpp"

namespace tandrel {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;
using testing::write_file;

TEST(HashThreadCountTest, TwoToFourLeavingOneCoreToTheScan) {
  const std::map<unsigned, unsigned> expected = {{0, 2}, {1, 2}, {2, 2}, {3, 2}, {4, 3}, {5, 4}, {8, 4}, {64, 4}};
  for (const auto& [cores, threads] : expected) EXPECT_EQ(hash_thread_count(cores), threads) << cores << " cores";
}

TEST(HashPoolTest, EveryResultIsTheFilesDigestUnderItsTicket) {
  TempDir dir;
  std::vector<HashPool::Job> jobs;
  std::map<std::uint64_t, std::string> expected;
  for (std::uint64_t t = 1; t <= 200; ++t) {
    const auto file = dir / ("f" + std::to_string(t) + ".bin");
    write_file(file, std::string(static_cast<std::size_t>(t) * 997, static_cast<char>('a' + t % 26)));
    expected[t] = file_blake3(file).value();
    jobs.push_back({t, platform::display_text(file)});
  }
  const auto missing = platform::display_text(dir / "missing.jpg");
  jobs.push_back({999, missing});

  const RootFolders roots({dir.path()});
  HashPool pool(3, roots);
  pool.submit(jobs);
  EXPECT_TRUE(jobs.empty());
  // Taken in another order than submitted.
  for (std::uint64_t t = 200; t >= 1; --t) {
    const auto done = pool.take(t);
    ASSERT_TRUE(done.has_value());
    EXPECT_EQ(done->path, platform::display_text(dir / ("f" + std::to_string(t) + ".bin")));
    ASSERT_TRUE(done->digest.has_value()) << format_core_error(CoreError(done->digest.error()));
    EXPECT_EQ(digest_hex(*done->digest), expected[t]) << "ticket " << t;
  }
  const auto failed = pool.take(999);
  ASSERT_TRUE(failed.has_value());
  EXPECT_EQ(failed->path, missing);
  ASSERT_FALSE(failed->digest.has_value());
  // A missing file is error 2 on both systems.
  EXPECT_EQ(format_core_error(failed->digest.error()), platform::system_message(2));
}

TEST(HashPoolTest, ATakeWithADeadlineGivesUpWhileTheJobWaits) {
  TempDir dir;
  write_file(dir / "a.jpg", "a");
  // No thread: the job is never started, and dropped with the pool.
  const RootFolders roots({dir.path()});
  HashPool pool(0, roots);
  std::vector<HashPool::Job> jobs = {{1, platform::display_text(dir / "a.jpg")}};
  pool.submit(jobs);
  EXPECT_FALSE(pool.take(1, std::chrono::steady_clock::now() + 20ms).has_value());
}

// Jobs the planner gives, as the tickets they read.
std::vector<std::uint64_t> tickets_of(std::vector<HashPool::Job>& jobs) {
  std::vector<std::uint64_t> tickets;
  for (const auto& job : jobs) tickets.push_back(job.ticket);
  jobs.clear();
  return tickets;
}

TEST(SizeFirstHashingTest, NamesTheFirstFileOfASizeWithTheSecondAndEveryLaterOneAlone) {
  SizeFirstHashing hashing;
  std::vector<HashPool::Job> jobs;
  hashing.plan(1, "/a", 10, jobs);
  EXPECT_EQ(tickets_of(jobs), std::vector<std::uint64_t>{});
  hashing.plan(2, "/b", 20, jobs);
  EXPECT_EQ(tickets_of(jobs), std::vector<std::uint64_t>{});
  hashing.plan(3, "/c", 10, jobs);
  EXPECT_EQ(tickets_of(jobs), (std::vector<std::uint64_t>{1, 3}));
  hashing.plan(4, "/d", 10, jobs);
  EXPECT_EQ(tickets_of(jobs), (std::vector<std::uint64_t>{4}));
}

Digest digest_of(std::uint8_t byte) {
  Digest digest;
  digest.fill(byte);
  return digest;
}

// The scan's part over a table of hashing outcomes: a digest, or nullopt for an unreadable file.
// Each row's hashes are taken in the order the rule gives them, and the read ones counted.
struct Outcomes {
  std::map<std::uint64_t, std::optional<Digest>> by_ticket;
  std::vector<std::uint64_t> asked;
  bool hashing_phase = false;  // a row has called for a hash
  ScanProgress progress;

  void row_in(SizeFirstHashing& hashing, std::uint64_t ticket, std::uint64_t size,
              const std::optional<FileIdentity>& identity = std::nullopt) {
    const auto hashes = hashing.row_in(ticket, static_cast<std::int64_t>(ticket), size, identity);
    EXPECT_TRUE(hashes.self || !hashes.earlier) << "the earlier file is hashed with the second";
    hashing_phase = hashing_phase || hashes.self.has_value();
    for (const auto& file : {hashes.earlier, hashes.self}) {
      if (!file) continue;
      EXPECT_EQ(file->file_id, static_cast<std::int64_t>(file->ticket));
      asked.push_back(file->ticket);
      if (const auto& digest = by_ticket.at(file->ticket)) hashing.count_hashed(*file, *digest, size, progress);
    }
  }
};

TEST(SizeFirstHashingTest, AsksOnlyForWhatItHasNamedEvenWhenARowFailed) {
  // Files 1, 3, 4 and 5 share a size; the row of file 1 failed, so its size counts from file 3:
  // the rule asks for 3 and 4 at file 4 and for 5 at file 5, all of which it named earlier or then.
  const Digest h = digest_of(0xaa);
  Outcomes outcomes;
  outcomes.by_ticket = {{1, h}, {3, h}, {4, h}, {5, digest_of(0xbb)}, {2, std::nullopt}};
  SizeFirstHashing hashing;
  std::vector<HashPool::Job> jobs;
  std::vector<std::uint64_t> named;
  for (const auto& [ticket, size] : std::vector<std::pair<std::uint64_t, std::uint64_t>>{
           {1, 10}, {2, 20}, {3, 10}, {4, 10}, {5, 10}}) {
    hashing.plan(ticket, "/f", size, jobs);
    for (const auto t : tickets_of(jobs)) named.push_back(t);
  }

  using Arrival = SizeFirstHashing::Arrival;
  const std::tuple<std::uint64_t, std::uint64_t, Arrival> rows[] = {
      {2, 20, Arrival::first}, {3, 10, Arrival::first}, {4, 10, Arrival::second}, {5, 10, Arrival::later}};
  for (const auto& [ticket, size, arrival] : rows) {
    EXPECT_EQ(hashing.arrival(size), arrival) << "file " << ticket;
    outcomes.row_in(hashing, ticket, size);
  }
  EXPECT_EQ(outcomes.asked, (std::vector<std::uint64_t>{3, 4, 5}));
  for (const auto t : outcomes.asked) EXPECT_NE(std::find(named.begin(), named.end(), t), named.end()) << t;
  EXPECT_EQ(outcomes.progress.files_hashed, 3u);
  EXPECT_EQ(outcomes.progress.extra_copies, 1u);
  EXPECT_EQ(outcomes.progress.reclaimable_bytes, 10u);
  EXPECT_TRUE(outcomes.hashing_phase);
}

TEST(SizeFirstHashingTest, AnUnreadableFileIsNeitherHashedNorACopy) {
  const Digest h = digest_of(0xcc);
  Outcomes outcomes;
  outcomes.by_ticket = {{1, std::nullopt}, {2, h}, {3, h}};
  SizeFirstHashing hashing;
  for (std::uint64_t t = 1; t <= 3; ++t) outcomes.row_in(hashing, t, 5);
  EXPECT_EQ(outcomes.progress.files_hashed, 2u);
  EXPECT_EQ(outcomes.progress.extra_copies, 1u);
  EXPECT_EQ(outcomes.progress.reclaimable_bytes, 5u);
}

// Copies are files, not names: a name of a file already counted under its hash adds no copy,
// wherever it comes in the walk; a file without identity is a file of its own.
TEST(SizeFirstHashingTest, NamesOfOneFileCountOnce) {
  const Digest h = digest_of(0xdd);
  const Digest other = digest_of(0xee);
  const FileIdentity one{"0000000A", "0000000000000001"};
  const FileIdentity two{"0000000A", "0000000000000002"};
  const FileIdentity one_elsewhere{"0000000B", "0000000000000001"};
  struct File {
    std::optional<Digest> hash;
    std::optional<FileIdentity> identity;
  };
  struct Case {
    const char* name;
    std::vector<File> files;  // in walk order, all of one size
    std::uint64_t hashed, extra;
  };
  const std::vector<Case> cases = {
      {"two names of one file", {{h, one}, {h, one}}, 2, 0},
      {"a copy with two names, the names last", {{h, one}, {h, two}, {h, two}}, 3, 1},
      {"a copy with two names around the first", {{h, two}, {h, one}, {h, two}, {h, one}}, 4, 1},
      {"the same number on another volume is another file", {{h, one}, {h, one_elsewhere}}, 2, 1},
      {"files without identity are files of their own", {{h, std::nullopt}, {h, std::nullopt}, {h, one}}, 3, 2},
      {"one identity under another hash counts there", {{h, one}, {other, one}, {h, two}}, 3, 1},
      {"an unreadable name leaves the other name first", {{std::nullopt, one}, {h, one}, {h, one}}, 2, 0},
  };
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.name);
    Outcomes outcomes;
    for (std::size_t i = 0; i < cs.files.size(); ++i) outcomes.by_ticket[i + 1] = cs.files[i].hash;
    SizeFirstHashing hashing;
    for (std::size_t i = 0; i < cs.files.size(); ++i) outcomes.row_in(hashing, i + 1, 7, cs.files[i].identity);
    EXPECT_EQ(outcomes.progress.files_hashed, cs.hashed);
    EXPECT_EQ(outcomes.progress.extra_copies, cs.extra);
    EXPECT_EQ(outcomes.progress.reclaimable_bytes, 7 * cs.extra);
  }
}

}  // namespace
}  // namespace tandrel
