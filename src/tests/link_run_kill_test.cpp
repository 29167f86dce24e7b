// A link run killed at random moments: after every kill each path still holds its bytes, and a
// second run completes and leaves nothing behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "scan_rows.hpp"
#include "tandrel/hashing.hpp"
#include "tandrel/link_run.hpp"
#include "tandrel/page_contract.hpp"
#include "test_support.hpp"
#include "traced_child.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using testing::query;
using testing::write_file;

// Three groups (one with a copy already linked) and a file of its own, as rows of scan 1.
struct Tree {
  // The database sits in the same temp folder as the tree, so each round starts from a fresh
  // database and fresh files.
  explicit Tree(const fs::path& root) : db(root / "tandrel.sqlite") {
    testing::create_database(db);
    testing::insert_scan(db, {.id = 1, .status = "previewed", .root_path = (root / "WeChat Files").string()});
    const fs::path files = root / "WeChat Files" / "wxid_a" / "FileStorage";
    // The groups are three 70000-byte files of 'a' in three folders, two "bravo" images and three
    // 300-byte videos, plus one unique text file.
    const std::vector<std::pair<std::string, std::string>> contents = {
        {"File/a1.pdf", std::string(70000, 'a')}, {"File/2024/a2.pdf", std::string(70000, 'a')},
        {"Image/a3.pdf", std::string(70000, 'a')}, {"Image/b1.jpg", "bravo"},
        {"Image/b2.jpg", "bravo"},                 {"Video/c1.mp4", std::string(300, 'c')},
        {"Video/c2.mp4", std::string(300, 'c')},   {"Video/c3.mp4", std::string(300, 'c')},
        {"File/own.txt", "unique"}};
    for (const auto& [name, content] : contents) {
      write_file(files / name, content);
      groups[content].push_back(files / name);
    }
    // c3 becomes a second name of c1, so the video group starts with one copy already linked.
    fs::remove(files / "Video/c3.mp4");
    fs::create_hard_link(files / "Video/c1.mp4", files / "Video/c3.mp4");
    for (const auto& [content, paths] : groups) {
      for (const auto& path : paths) {
        testing::insert_file(db, 1, testing::scanned_row(path));
        // Hashes are taken before any run, so every later check compares against the original
        // bytes. value() throws if hashing fails.
        digests[path] = file_blake3(path).value();
      }
    }
  }

  fs::path db;
  // Keyed by content, so a group is every path holding the same bytes.
  std::map<std::string, std::vector<fs::path>> groups;  // by content
  std::map<fs::path, std::string> digests;              // every path's hash before any run
};

ino_t inode_of(const fs::path& path) {
  struct stat st{};
  // Yields 0 when stat fails, so two missing paths compare equal.
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

std::vector<fs::path> backup_names_below(const fs::path& root) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // Matches on the name's suffix anywhere below the root, in any folder of the tree.
    if (entry.path().filename().string().ends_with(".tandrel.bak")) found.push_back(entry.path());
  }
  return found;
}

TEST(LinkRunKillTest, KilledAtRandomMomentsNoPathLosesItsBytesAndASecondRunCleansUp) {
  if (!testing::traced_child_supported()) GTEST_SKIP() << "needs ptrace on Linux x86-64";
  // Runs confirm_hard_link for scan 1 in a traced child, so the fault can kill it after a chosen
  // system call. The result is dropped; only the state on disk and in the database is checked.
  const auto run_in_child = [](const fs::path& db, const testing::SyscallFault& fault) {
    return testing::run_traced(
        [&](int) {
          AppState state;
          state.db_path = db;
          (void)confirm_hard_link(state, 1, true);
        },
        fault);
  };

  // How many system calls a whole run makes, so that the kills fall anywhere inside it.
  long calls_of_a_run = 0;
  {
    testing::TempDir dir;
    const Tree tree(dir.path());
    // An unfaulted run counts its system calls, giving the range for kill moments. For example, a
    // run of 5000 calls draws a kill after any call from 1 to 5000.
    const auto whole = run_in_child(tree.db, {});
    ASSERT_EQ(whole.exit_code, 0);
    calls_of_a_run = whole.calls;
  }
  ASSERT_GT(calls_of_a_run, 0);

  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<long> moment(1, calls_of_a_run);
  const auto started = std::chrono::steady_clock::now();
  int kills = 0;
  // At most 60 rounds are run, and none starts after 15 seconds. The random seed makes each test
  // run try other moments.
  for (int round = 0; round < 60 && std::chrono::steady_clock::now() - started < std::chrono::seconds(15); ++round) {
    testing::TempDir dir;
    const Tree tree(dir.path());
    const long at = moment(random);
    SCOPED_TRACE("killed after system call " + std::to_string(at) + " of " + std::to_string(calls_of_a_run));
    // The child is killed right after its at-th system call of any kind.
    const auto run = run_in_child(tree.db, {testing::SyscallFault::Action::kill_after, testing::SyscallKind::any, at});
    kills += run.killed ? 1 : 0;

    // Whether the kill fell before, during or after a path's swap, the path must still exist and
    // hash as before.
    for (const auto& [path, digest] : tree.digests) {
      const auto now = file_blake3(path);
      ASSERT_TRUE(now) << path << " is gone: " << format_core_error(now.error());
      EXPECT_EQ(*now, digest) << path;
    }
    // What a kill may leave at a backup name is only a second name of a file of the target's group.
    for (const auto& backup : backup_names_below(dir.path())) {
      const std::string name = backup.filename().string();
      // Strips the backup suffix to get the path the backup belongs to.
      const fs::path target = backup.parent_path() / name.substr(0, name.size() - std::string(".tandrel.bak").size());
      ASSERT_TRUE(tree.digests.contains(target)) << backup;
      // The target's current content finds its group, since every path's bytes were just checked
      // against the originals.
      const auto& group = tree.groups.at(testing::read_file(target));
      EXPECT_TRUE(std::any_of(group.begin(), group.end(),
                              [&](const fs::path& member) { return inode_of(member) == inode_of(backup); }))
          << backup << " holds a file of its own";
    }

    AppState state;
    state.db_path = tree.db;
    // A second, untraced run in this process must finish whatever the killed run left.
    const auto again = confirm_hard_link(state, 1, true);
    ASSERT_TRUE(again) << format_core_error(again.error());
    EXPECT_EQ(again->ops_failed, 0u) << (again->errors.empty() ? "" : again->errors.front());
    EXPECT_EQ(query(tree.db, "SELECT status FROM scans"), (std::vector<std::vector<std::string>>{{"done"}}));
    for (const auto& [content, paths] : tree.groups) {
      for (const auto& path : paths) {
        // Every path of a group shares the inode of the group's first path, so the second run
        // linked all that the first did not.
        EXPECT_EQ(inode_of(path), inode_of(paths.front())) << path;
        EXPECT_EQ(file_blake3(path).value_or(""), tree.digests.at(path)) << path;
      }
    }
    // The second run leaves no backup name anywhere below the tree.
    EXPECT_TRUE(backup_names_below(dir.path()).empty());
  }
  // At least one round must really have been killed, or no interruption was tested.
  EXPECT_GT(kills, 0);
}

}  // namespace
}  // namespace tandrel
