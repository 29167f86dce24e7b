// The hard-link swap on real files, opened from their scan root as the link run opens them: every
// outcome leaves the disk as promised and loses no byte, and nothing outside the root is touched.
#include "tandrel/link_swap.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "tandrel/page_contract.hpp"
#include "test_support.hpp"
#include "traced_child.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

struct stat stat_of(const fs::path& path) {
  struct stat st{};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

bool exists_entry(const fs::path& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0;
}

fs::path backup_of(const fs::path& target) { return target.string() + ".tandrel.bak"; }

// A canonical copy and a target in two account folders, as a scan finds them.
class LinkSwapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(canonical, kept);
    write_file(target, original);
  }

  // The target holds its own bytes, its own inode, and no backup name is left.
  void expect_target_intact() {
    EXPECT_EQ(read_file(target), original);
    const auto st = stat_of(target);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_ino, target_ino);
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_FALSE(exists_entry(backup_of(target)));
  }

  // The swap as the link run makes it: both files opened from the roots (the test's folder unless
  // given), then swapped.
  Result<std::uint64_t> swap(const fs::path& from, const fs::path& to, const SwapCheck& check = {},
                             const std::vector<fs::path>& roots = {}) {
    return testing::swap_within(roots.empty() ? std::vector<fs::path>{tmp.path()} : roots, from, to, check);
  }

  TempDir tmp;
  fs::path canonical = tmp / "WeChat Files" / "wxid_a" / "FileStorage" / "File" / "report.pdf";
  fs::path target = tmp / "WeChat Files" / "wxid_b" / "FileStorage" / "File" / "report.pdf";
  // In the failure cases the target's bytes differ from the canonical ones, so a target that
  // was replaced or lost would show.
  std::string kept = std::string(70000, 'k') + "canonical";
  std::string original = std::string(5000, 't') + "target";
  ino_t target_ino = 0;

  void remember_target() { target_ino = stat_of(target).st_ino; }
};

TEST_F(LinkSwapTest, SuccessLinksTheTargetAndReturnsItsOldSize) {
  write_file(target, kept);  // a real duplicate
  const auto swapped = swap(canonical, target);
  ASSERT_TRUE(swapped) << format_core_error(swapped.error());
  EXPECT_EQ(*swapped, kept.size());

  const auto c = stat_of(canonical);
  const auto t = stat_of(target);
  EXPECT_EQ(c.st_ino, t.st_ino);
  EXPECT_EQ(c.st_dev, t.st_dev);
  EXPECT_EQ(c.st_nlink, 2u);  // the target's own data is gone: only the two names remain
  EXPECT_EQ(read_file(target), kept);
  EXPECT_FALSE(exists_entry(backup_of(target)));
}

TEST_F(LinkSwapTest, SuccessReportsTheTargetsSizeNotTheCanonicalOne) {
  const auto swapped = swap(canonical, target);
  ASSERT_TRUE(swapped) << format_core_error(swapped.error());
  EXPECT_EQ(*swapped, original.size());
  EXPECT_EQ(stat_of(target).st_ino, stat_of(canonical).st_ino);
}

// The space of the old file comes back with its last name: a swap of one of its two names frees
// nothing, the swap of the other frees its size.
TEST_F(LinkSwapTest, OnlyTheSwapOfTheLastNameOfTheOldFileFreesItsBytes) {
  write_file(target, kept);
  const fs::path second_name = target.parent_path() / "report(1).pdf";
  fs::create_hard_link(target, second_name);
  const ino_t old_file = stat_of(target).st_ino;

  const auto first = swap(canonical, target);
  ASSERT_TRUE(first) << format_core_error(first.error());
  EXPECT_EQ(*first, 0u);
  EXPECT_EQ(stat_of(second_name).st_ino, old_file);
  EXPECT_EQ(stat_of(second_name).st_nlink, 1u) << "the old file lives on under its other name";

  const auto last = swap(canonical, second_name);
  ASSERT_TRUE(last) << format_core_error(last.error());
  EXPECT_EQ(*last, kept.size());
  EXPECT_EQ(stat_of(canonical).st_nlink, 3u);
  EXPECT_EQ(stat_of(second_name).st_ino, stat_of(canonical).st_ino);
  EXPECT_EQ(read_file(target), kept);
  EXPECT_EQ(read_file(second_name), kept);
}

TEST_F(LinkSwapTest, AnOldFileThatKeepsANameElsewhereFreesNothing) {
  write_file(target, kept);
  fs::create_hard_link(target, tmp / "outside the scan.pdf");
  const auto swapped = swap(canonical, target);
  ASSERT_TRUE(swapped) << format_core_error(swapped.error());
  EXPECT_EQ(*swapped, 0u);
  EXPECT_EQ(stat_of(target).st_ino, stat_of(canonical).st_ino);
  EXPECT_EQ(read_file(tmp / "outside the scan.pdf"), kept);
}

TEST_F(LinkSwapTest, EqualPathsTouchNothing) {
  remember_target();
  const auto swapped = swap(target, target);
  ASSERT_TRUE(swapped) << format_core_error(swapped.error());
  EXPECT_EQ(*swapped, 0u);
  expect_target_intact();
}

TEST_F(LinkSwapTest, AlreadyLinkedTouchesNothing) {
  fs::remove(target);
  fs::create_hard_link(canonical, target);
  const auto swapped = swap(canonical, target);
  ASSERT_TRUE(swapped) << format_core_error(swapped.error());
  EXPECT_EQ(*swapped, 0u);
  EXPECT_EQ(stat_of(canonical).st_nlink, 2u);
  EXPECT_FALSE(exists_entry(backup_of(target)));
}

// A folder of the tree or a file itself replaced by a symbolic link to a place outside, and paths
// that lead out of the root: each is refused by name, and nothing on either side changes, also
// when the file outside holds the same bytes.
TEST_F(LinkSwapTest, NoLinkBelowTheRootIsFollowedAndNothingOutsideIsTouched) {
  TempDir outside_dir;
  const fs::path outside = outside_dir / "File" / "report.pdf";
  const fs::path root = tmp.path();
  struct Case {
    const char* what;
    std::function<void()> make;
    fs::path from, to;      // what the swap is asked to link
    std::string error;      // the text, with the path it names
  };
  const fs::path target_folder = target.parent_path();
  const fs::path moved_away = tmp / "moved-away";
  const Case cases[] = {
      {"the copy's folder swapped for a link", [&] {
         fs::rename(target_folder, moved_away);
         fs::create_directory_symlink(outside.parent_path(), target_folder);
       }, canonical, target, "symbolic link in the path: " + target.string()},
      {"the copy swapped for a link", [&] {
         fs::remove(target);
         fs::create_symlink(outside, target);
       }, canonical, target, "symbolic link in the path: " + target.string()},
      {"the surviving copy swapped for a relative link", [&] {
         fs::remove(target);
         fs::rename(canonical, tmp / "kept.pdf");
         fs::create_symlink("../../../../kept.pdf", canonical);
         write_file(target, kept);
       }, canonical, target, "symbolic link in the path: " + canonical.string()},
      {"a path outside the root", [] {}, canonical, outside, "not inside the scanned folders: " + outside.string()},
      {"a path that climbs out of the root", [] {}, canonical,
       root / "WeChat Files" / ".." / ".." / outside.lexically_relative(root.parent_path()),
       "not inside the scanned folders: " +
           (root / "WeChat Files" / ".." / ".." / outside.lexically_relative(root.parent_path())).string()},
  };
  for (const auto way : testing::BENEATH_WAYS) {
    const testing::UseBeneathWay use(way);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(testing::name_of(way)) + ": " + c.what);
      fs::remove_all(tmp.path());
      fs::create_directories(tmp.path());
      fs::remove_all(outside_dir.path());
      write_file(canonical, kept);
      write_file(target, kept);
      // Another user's file with the same bytes, open to everyone.
      write_file(outside, kept);
      ASSERT_EQ(::chmod(outside.c_str(), 0666), 0);
      const auto outside_before = stat_of(outside);
      c.make();

      const auto swapped = swap(c.from, c.to);
      ASSERT_FALSE(swapped);
      EXPECT_EQ(format_core_error(swapped.error()), c.error);
      const auto outside_after = stat_of(outside);
      EXPECT_EQ(outside_after.st_ino, outside_before.st_ino);
      EXPECT_EQ(outside_after.st_nlink, 1u);
      EXPECT_EQ(outside_after.st_mode, outside_before.st_mode);
      EXPECT_EQ(read_file(outside), kept);
      EXPECT_FALSE(exists_entry(outside.string() + ".tandrel.bak"));
      EXPECT_FALSE(exists_entry(backup_of(target)));
    }
  }
}

TEST_F(LinkSwapTest, OurLeftoverAtTheBackupNameIsRenamedOverTheTarget) {
  write_file(target, kept);
  // What an interrupted swap leaves: a second name of the canonical file.
  fs::create_hard_link(canonical, backup_of(target));
  const auto swapped = swap(canonical, target);
  ASSERT_TRUE(swapped) << format_core_error(swapped.error());
  EXPECT_EQ(*swapped, kept.size());
  EXPECT_EQ(stat_of(target).st_ino, stat_of(canonical).st_ino);
  EXPECT_EQ(stat_of(canonical).st_nlink, 2u);
  EXPECT_FALSE(exists_entry(backup_of(target)));
}

TEST_F(LinkSwapTest, AnythingElseAtTheBackupNameIsLeftAloneAndStopsTheSwap) {
  remember_target();
  const fs::path backup = backup_of(target);
  struct Case {
    const char* what;
    std::function<void()> make;
    std::function<void()> expect_kept;
  };
  const Case cases[] = {
      {"the user's own file", [&] { write_file(backup, "the user's own notes"); },
       [&] { EXPECT_EQ(read_file(backup), "the user's own notes"); }},
      {"a copy of the canonical bytes", [&] { write_file(backup, kept); },
       [&] { EXPECT_NE(stat_of(backup).st_ino, stat_of(canonical).st_ino); }},
      {"a folder", [&] { write_file(backup / "inside", "x"); },
       [&] { EXPECT_EQ(read_file(backup / "inside"), "x"); }},
      {"a symbolic link to the canonical file", [&] { fs::create_symlink(canonical, backup); },
       [&] { EXPECT_TRUE(fs::is_symlink(backup)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.make();
    const auto swapped = swap(canonical, target);
    ASSERT_FALSE(swapped);
    EXPECT_EQ(to_command_error(swapped.error()), (CommandError{"generic", "backup name in use: " + backup.string()}));
    c.expect_kept();
    EXPECT_EQ(read_file(target), original);
    EXPECT_EQ(stat_of(target).st_ino, target_ino);
    EXPECT_EQ(stat_of(canonical).st_nlink, 1u);
    fs::remove_all(backup);
  }
}

TEST_F(LinkSwapTest, MissingTargetFailsAndLeavesWhatIsAtTheBackupNameAlone) {
  // A target gone since the scan; a file of the user under the backup name.
  fs::rename(target, backup_of(target));
  const auto swapped = swap(canonical, target);
  ASSERT_FALSE(swapped);
  EXPECT_EQ(format_core_error(swapped.error()), "file changed since scan: " + target.string());
  EXPECT_FALSE(exists_entry(target));
  EXPECT_EQ(read_file(backup_of(target)), original);
}

TEST_F(LinkSwapTest, ALinkThatCannotBeMadeLeavesTheTargetInPlace) {
  // The backup name is one character too long for the file system.
  const std::string long_name(255 - 4, 'n');
  target = target.parent_path() / (long_name + ".jpg");
  write_file(target, original);
  remember_target();
  const auto swapped = swap(canonical, target);
  ASSERT_FALSE(swapped);
  EXPECT_EQ(to_command_error(swapped.error()), (CommandError{"generic", "OS error 36 for " + target.string()}));
  EXPECT_EQ(read_file(target), original);
  EXPECT_EQ(stat_of(target).st_ino, target_ino);
  EXPECT_EQ(stat_of(canonical).st_nlink, 1u);
}

TEST_F(LinkSwapTest, ANameThatIsNoRegularFileStopsTheSwapAtOnce) {
  remember_target();
  const fs::path fifo = tmp / "pipe.jpg";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Both ways round: a FIFO as the target would be replaced, as the canonical copy it would
  // replace the target. Neither is opened for reading, so neither waits for a writer.
  for (const auto& [from, to] : {std::pair{canonical, fifo}, std::pair{fifo, target}}) {
    std::optional<Result<std::uint64_t>> swapped;
    EXPECT_TRUE(testing::finishes_within(
        std::chrono::seconds(10), [&] { swapped = swap(from, to); },
        [&] { testing::release_fifo_reader(fifo); }))
        << "the swap waited on the FIFO";
    ASSERT_TRUE(swapped && !*swapped);
    EXPECT_EQ(format_core_error(swapped->error()), "not a regular file: " + fifo.string());
  }
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_FALSE(exists_entry(backup_of(fifo)));
  expect_target_intact();
}

TEST_F(LinkSwapTest, TheCheckRunsOnlyForDifferentFilesAndItsErrorTouchesNothing) {
  remember_target();
  int checks = 0;
  const auto refuse = [&]() -> Result<void> {
    ++checks;
    return std::unexpected(error_kind::Message{"refused"});
  };
  const auto swapped = swap(canonical, target, refuse);
  ASSERT_FALSE(swapped);
  EXPECT_EQ(format_core_error(swapped.error()), "refused");
  EXPECT_EQ(checks, 1);
  expect_target_intact();

  fs::remove(target);
  fs::create_hard_link(canonical, target);
  const auto linked = swap(canonical, target, refuse);
  ASSERT_TRUE(linked) << format_core_error(linked.error());
  EXPECT_EQ(*linked, 0u);
  EXPECT_EQ(checks, 1) << "two names of one file are not checked";
}

TEST_F(LinkSwapTest, ATargetNameChangedAfterTheCheckStopsTheSwapAndLeavesNoSecondNameBehind) {
  write_file(target, kept);
  // Another program puts another file at the target's name between the check and the rename:
  // that file is not the one checked, so it is not replaced, and our new name goes again. A new
  // name of the canonical file moves its change time: that stops the swap before our own name.
  struct Case {
    const char* what;
    std::function<void()> change;
    fs::path named;  // the file the error names
  };
  const Case cases[] = {
      {"linked to the canonical file", [&] {
         fs::remove(target);
         fs::create_hard_link(canonical, target);
       }, canonical},
      {"replaced by a new file", [&] {
         fs::remove(target);
         write_file(target, "new");
       }, target},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(target, kept);
    const auto swapped = swap(canonical, target, [&]() -> Result<void> {
      c.change();
      return {};
    });
    ASSERT_FALSE(swapped);
    EXPECT_EQ(format_core_error(swapped.error()), "file changed since scan: " + c.named.string());
    EXPECT_FALSE(exists_entry(backup_of(target)));
    fs::remove(target);
  }
  EXPECT_EQ(stat_of(canonical).st_nlink, 1u);
}

TEST_F(LinkSwapTest, VanishedCanonicalLeavesTheTargetInPlace) {
  remember_target();
  fs::remove(canonical);
  const auto swapped = swap(canonical, target);
  ASSERT_FALSE(swapped);
  EXPECT_EQ(to_command_error(swapped.error()), (CommandError{"generic", "file changed since scan: " + canonical.string()}));
  expect_target_intact();
}

// A folder on /dev/shm, removed at the end.
class ShmDir {
 public:
  ShmDir() {
    std::string name = "/dev/shm/tandrel-swap-XXXXXX";
    if (::mkdtemp(name.data()) != nullptr) path_ = name;
  }
  ~ShmDir() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

TEST_F(LinkSwapTest, CanonicalOnAnotherFileSystemFailsAndLeavesTheTarget) {
  ShmDir shm;
  ASSERT_FALSE(shm.path().empty()) << "cannot create a folder on /dev/shm";
  struct stat shm_st{}, tmp_st{};
  ASSERT_EQ(::stat(shm.path().c_str(), &shm_st), 0);
  ASSERT_EQ(::stat(tmp.path().c_str(), &tmp_st), 0);
  if (shm_st.st_dev == tmp_st.st_dev) GTEST_SKIP() << "/dev/shm is on the same device as " << tmp.path();

  const fs::path elsewhere = shm.path() / "report.pdf";
  write_file(elsewhere, kept);
  remember_target();
  const auto swapped = swap(elsewhere, target, {}, {tmp.path(), shm.path()});
  ASSERT_FALSE(swapped);
  EXPECT_EQ(to_command_error(swapped.error()), (CommandError{"generic", "OS error 18 for " + target.string()}));
  expect_target_intact();
  EXPECT_EQ(read_file(elsewhere), kept);
}

TEST_F(LinkSwapTest, TargetFolderWithoutWriteRightsIsPermissionDenied) {
  TANDREL_RUN_UNPRIVILEGED();
  remember_target();
  const auto folder = target.parent_path();
  ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  const auto swapped = swap(canonical, target);
  ::chmod(folder.c_str(), 0755);
  ASSERT_FALSE(swapped);
  EXPECT_EQ(to_command_error(swapped.error()), (CommandError{"permission", "permission denied: " + target.string()}));
  expect_target_intact();
}

TEST_F(LinkSwapTest, OurLeftoverInAReadOnlyFolderStaysAndTheSwapIsPermissionDenied) {
  TANDREL_RUN_UNPRIVILEGED();
  remember_target();
  fs::create_hard_link(canonical, backup_of(target));
  const auto folder = target.parent_path();
  ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  const auto swapped = swap(canonical, target);
  ::chmod(folder.c_str(), 0755);
  ASSERT_FALSE(swapped);
  EXPECT_EQ(to_command_error(swapped.error()), (CommandError{"permission", "permission denied: " + target.string()}));
  EXPECT_EQ(read_file(target), original);
  EXPECT_EQ(stat_of(target).st_ino, target_ino);
  EXPECT_EQ(stat_of(backup_of(target)).st_ino, stat_of(canonical).st_ino);
}

TEST_F(LinkSwapTest, CanonicalBehindAClosedFolderIsPermissionDenied) {
  TANDREL_RUN_UNPRIVILEGED();
  remember_target();
  const auto closed = canonical.parent_path();
  ASSERT_EQ(::chmod(closed.c_str(), 0), 0);
  const auto swapped = swap(canonical, target);
  ::chmod(closed.c_str(), 0755);
  ASSERT_FALSE(swapped);
  EXPECT_EQ(to_command_error(swapped.error()), (CommandError{"permission", "permission denied: " + canonical.string()}));
  expect_target_intact();
  EXPECT_EQ(read_file(canonical), kept);
}

// A swap in a child process with a fault at one step: killed right after a step's system call
// returns, or with that call failing. Whatever happened, both names keep their bytes, and a second
// swap completes and leaves nothing behind.
TEST_F(LinkSwapTest, AFaultAtAnyStepLosesNoByteAndASecondSwapCleansUp) {
  if (!testing::traced_child_supported()) GTEST_SKIP() << "needs ptrace on Linux x86-64";
  using Fault = testing::SyscallFault;
  using Kind = testing::SyscallKind;
  struct Case {
    const char* what;
    bool our_leftover;               // a name of the canonical file already at the backup name
    Fault fault;
    std::optional<CommandError> error;  // nullopt: the child was killed
    bool target_linked;              // afterwards the target is a name of the canonical file
    bool backup_left;                // afterwards our link is still at the backup name
  };
  const std::string t = target.string();
  const Case cases[] = {
      {"killed right after the link", false, {Fault::Action::kill_after, Kind::link}, std::nullopt, false, true},
      {"killed right after the rename", false, {Fault::Action::kill_after, Kind::rename}, std::nullopt, true, false},
      {"killed right after our leftover is renamed over the target", true, {Fault::Action::kill_after, Kind::rename},
       std::nullopt, true, false},
      {"the link is refused", false, {Fault::Action::fail, Kind::link, 1, EACCES},
       CommandError{"permission", "permission denied: " + t}, false, false},
      {"the link meets a lock", false, {Fault::Action::fail, Kind::link, 1, EBUSY},
       CommandError{"locked", "file locked: " + t}, false, false},
      {"the rename meets a lock", false, {Fault::Action::fail, Kind::rename, 1, EBUSY},
       CommandError{"locked", "file locked: " + t}, false, false},
      {"the rename is refused", false, {Fault::Action::fail, Kind::rename, 1, EPERM},
       CommandError{"permission", "permission denied: " + t}, false, false},
      {"the rename fails otherwise", false, {Fault::Action::fail, Kind::rename, 1, EIO},
       CommandError{"generic", "OS error 5 for " + t}, false, false},
      {"the rename of our leftover meets a lock", true, {Fault::Action::fail, Kind::rename, 1, EBUSY},
       CommandError{"locked", "file locked: " + t}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(target.parent_path());
    write_file(target, kept);
    if (c.our_leftover) fs::create_hard_link(canonical, backup_of(target));
    const ino_t own_inode = stat_of(target).st_ino;

    const auto run = testing::run_traced(
        [&](int out) {
          const auto swapped = swap(canonical, target);
          const auto error = swapped ? CommandError{} : to_command_error(swapped.error());
          testing::write_all(out, error.code + "|" + error.message);
        },
        c.fault);
    if (c.error) {
      EXPECT_FALSE(run.killed);
      EXPECT_EQ(run.output, c.error->code + "|" + c.error->message);
    } else {
      EXPECT_TRUE(run.killed) << "the fault was never reached: " << run.output;
    }

    EXPECT_EQ(read_file(canonical), kept);
    EXPECT_EQ(read_file(target), kept);
    EXPECT_EQ(stat_of(target).st_ino == stat_of(canonical).st_ino, c.target_linked);
    if (!c.target_linked) {
      EXPECT_EQ(stat_of(target).st_ino, own_inode);
    }
    EXPECT_EQ(exists_entry(backup_of(target)), c.backup_left);
    if (c.backup_left) {
      EXPECT_EQ(stat_of(backup_of(target)).st_ino, stat_of(canonical).st_ino);
    }

    const auto again = swap(canonical, target);
    ASSERT_TRUE(again) << format_core_error(again.error());
    EXPECT_EQ(*again, c.target_linked ? 0u : kept.size());
    EXPECT_EQ(stat_of(target).st_ino, stat_of(canonical).st_ino);
    EXPECT_EQ(read_file(target), kept);
    EXPECT_FALSE(exists_entry(backup_of(target)));
    EXPECT_EQ(stat_of(canonical).st_nlink, 2u) << "only the two names are left";
  }
}

}  // namespace
}  // namespace tandrel
