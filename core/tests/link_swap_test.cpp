// The hard-link swap on real files: every outcome leaves the disk as promised and loses no byte.
#include "tandrel/link_swap.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "test_support.hpp"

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
  const auto swapped = hard_link_swap(canonical, target);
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
  const auto swapped = hard_link_swap(canonical, target);
  ASSERT_TRUE(swapped) << format_core_error(swapped.error());
  EXPECT_EQ(*swapped, original.size());
  EXPECT_EQ(stat_of(target).st_ino, stat_of(canonical).st_ino);
}

TEST_F(LinkSwapTest, EqualPathsTouchNothing) {
  remember_target();
  for (const fs::path& same : {target, fs::path(target.parent_path().string() + "//./" + target.filename().string())}) {
    const auto swapped = hard_link_swap(target, same);
    ASSERT_TRUE(swapped) << format_core_error(swapped.error());
    EXPECT_EQ(*swapped, 0u);
    expect_target_intact();
  }
  // Decided by the names alone: a file that is gone is not even looked at.
  const fs::path gone = tmp / "gone.jpg";
  const auto swapped = hard_link_swap(gone, tmp / "." / "gone.jpg");
  ASSERT_TRUE(swapped) << format_core_error(swapped.error());
  EXPECT_EQ(*swapped, 0u);
  EXPECT_FALSE(exists_entry(backup_of(gone)));
}

TEST_F(LinkSwapTest, AlreadyLinkedTouchesNothing) {
  fs::remove(target);
  fs::create_hard_link(canonical, target);
  // Also through a linked folder: another path text, the same file.
  fs::create_directory_symlink(target.parent_path(), tmp / "shortcut");
  for (const fs::path& name : {target, tmp / "shortcut" / "report.pdf"}) {
    const auto swapped = hard_link_swap(canonical, name);
    ASSERT_TRUE(swapped) << format_core_error(swapped.error());
    EXPECT_EQ(*swapped, 0u);
    EXPECT_EQ(stat_of(canonical).st_nlink, 2u);
    EXPECT_FALSE(exists_entry(backup_of(name)));
  }
}

TEST_F(LinkSwapTest, LeftoverBackupIsDeletedFirst) {
  write_file(target, kept);
  write_file(backup_of(target), "left over by an interrupted swap");
  const auto swapped = hard_link_swap(canonical, target);
  ASSERT_TRUE(swapped) << format_core_error(swapped.error());
  EXPECT_EQ(*swapped, kept.size());
  EXPECT_EQ(stat_of(target).st_ino, stat_of(canonical).st_ino);
  EXPECT_FALSE(exists_entry(backup_of(target)));
}

TEST_F(LinkSwapTest, LeftoverThatCannotBeDeletedFailsBeforeAnythingMoves) {
  remember_target();
  write_file(backup_of(target) / "inside", "a folder under the backup name");
  const auto swapped = hard_link_swap(canonical, target);
  ASSERT_FALSE(swapped);
  EXPECT_TRUE(swapped.error().is<error_kind::Io>());
  EXPECT_EQ(format_core_error(swapped.error()), "Is a directory (os error 21)");
  EXPECT_EQ(read_file(target), original);
  EXPECT_EQ(stat_of(target).st_ino, target_ino);
  EXPECT_EQ(read_file(backup_of(target) / "inside"), "a folder under the backup name");
}

TEST_F(LinkSwapTest, MissingTargetFailsAndLeavesAnInterruptedBackupAlone) {
  // A swap that ended between moving the target aside and linking.
  fs::rename(target, backup_of(target));
  const auto swapped = hard_link_swap(canonical, target);
  ASSERT_FALSE(swapped);
  EXPECT_TRUE(swapped.error().is<error_kind::Io>());
  EXPECT_EQ(format_core_error(swapped.error()), "No such file or directory (os error 2)");
  EXPECT_FALSE(exists_entry(target));
  EXPECT_EQ(read_file(backup_of(target)), original);
}

TEST_F(LinkSwapTest, RenameFailureLeavesTheTargetInPlace) {
  // The backup name is one character too long for the file system.
  const std::string long_name(255 - 4, 'n');
  target = target.parent_path() / (long_name + ".jpg");
  write_file(target, original);
  remember_target();
  const auto swapped = hard_link_swap(canonical, target);
  ASSERT_FALSE(swapped);
  EXPECT_TRUE(swapped.error().is<error_kind::Io>());
  EXPECT_EQ(format_core_error(swapped.error()), "File name too long (os error 36)");
  EXPECT_EQ(read_file(target), original);
  EXPECT_EQ(stat_of(target).st_ino, target_ino);
}

TEST_F(LinkSwapTest, VanishedCanonicalMovesTheTargetBack) {
  remember_target();
  fs::remove(canonical);
  const auto swapped = hard_link_swap(canonical, target);
  ASSERT_FALSE(swapped);
  EXPECT_EQ(to_command_error(swapped.error()), (CommandError{"generic", "OS error 2 for " + target.string()}));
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

TEST_F(LinkSwapTest, CanonicalOnAnotherFileSystemFailsAndRestores) {
  ShmDir shm;
  ASSERT_FALSE(shm.path().empty()) << "cannot create a folder on /dev/shm";
  struct stat shm_st{}, tmp_st{};
  ASSERT_EQ(::stat(shm.path().c_str(), &shm_st), 0);
  ASSERT_EQ(::stat(tmp.path().c_str(), &tmp_st), 0);
  if (shm_st.st_dev == tmp_st.st_dev) GTEST_SKIP() << "/dev/shm is on the same device as " << tmp.path();

  const fs::path elsewhere = shm.path() / "report.pdf";
  write_file(elsewhere, kept);
  remember_target();
  const auto swapped = hard_link_swap(elsewhere, target);
  ASSERT_FALSE(swapped);
  EXPECT_EQ(to_command_error(swapped.error()), (CommandError{"generic", "OS error 18 for " + target.string()}));
  expect_target_intact();
  EXPECT_EQ(read_file(elsewhere), kept);
}

TEST_F(LinkSwapTest, CanonicalGivenThroughARelativeLinkLinksTheFileItNames) {
  // A link whose text means something else from the target's folder: linking the link itself
  // would leave the target dangling.
  const fs::path link = canonical.parent_path() / "alias.pdf";
  fs::create_symlink("report.pdf", link);
  const auto swapped = hard_link_swap(link, target);
  ASSERT_TRUE(swapped) << format_core_error(swapped.error());
  const auto t = stat_of(target);
  EXPECT_TRUE(S_ISREG(t.st_mode));
  EXPECT_EQ(t.st_ino, stat_of(canonical).st_ino);
  EXPECT_EQ(read_file(target), kept);
}

TEST_F(LinkSwapTest, TargetFolderWithoutWriteRightsIsPermissionDenied) {
  TANDREL_RUN_UNPRIVILEGED();
  remember_target();
  const auto folder = target.parent_path();
  ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  const auto swapped = hard_link_swap(canonical, target);
  ::chmod(folder.c_str(), 0755);
  ASSERT_FALSE(swapped);
  EXPECT_EQ(to_command_error(swapped.error()), (CommandError{"permission", "permission denied: " + target.string()}));
  expect_target_intact();
}

TEST_F(LinkSwapTest, LeftoverInAReadOnlyFolderIsAnAccessDeniedIoError) {
  TANDREL_RUN_UNPRIVILEGED();
  remember_target();
  write_file(backup_of(target), "leftover");
  const auto folder = target.parent_path();
  ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  const auto swapped = hard_link_swap(canonical, target);
  ::chmod(folder.c_str(), 0755);
  ASSERT_FALSE(swapped);
  EXPECT_TRUE(swapped.error().is<error_kind::Io>());
  EXPECT_EQ(to_command_error(swapped.error()), (CommandError{"permission", "Permission denied (os error 13)"}));
  EXPECT_EQ(read_file(target), original);
  EXPECT_EQ(stat_of(target).st_ino, target_ino);
  EXPECT_EQ(read_file(backup_of(target)), "leftover");
}

TEST_F(LinkSwapTest, CanonicalBehindAClosedFolderIsPermissionDeniedAndRestores) {
  TANDREL_RUN_UNPRIVILEGED();
  remember_target();
  const auto closed = canonical.parent_path();
  ASSERT_EQ(::chmod(closed.c_str(), 0), 0);
  const auto swapped = hard_link_swap(canonical, target);
  ::chmod(closed.c_str(), 0755);
  ASSERT_FALSE(swapped);
  EXPECT_EQ(to_command_error(swapped.error()), (CommandError{"permission", "permission denied: " + target.string()}));
  expect_target_intact();
  EXPECT_EQ(read_file(canonical), kept);
}

}  // namespace
}  // namespace tandrel
