#include "scan_walk.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tandrel/page_contract.hpp"
#include "tandrel/platform.hpp"
#include "test_support.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using testing::make_dirs;
using testing::TempDir;
using testing::write_file;
using Kind = WalkItem::Kind;

std::vector<WalkItem> walk_all(const fs::path& root) {
  RootWalk walk(root);
  std::vector<WalkItem> items;
  while (auto item = walk.next()) items.push_back(std::move(*item));
  EXPECT_FALSE(walk.next().has_value()) << "a finished walk stays finished";
  return items;
}

// Item kinds by path relative to `base`.
std::map<std::string, Kind> kinds_of(const std::vector<WalkItem>& items, const fs::path& base) {
  std::map<std::string, Kind> kinds;
  for (const auto& item : items) {
    EXPECT_TRUE(kinds.emplace(item.path.lexically_relative(base).generic_string(), item.kind).second)
        << item.path << " came twice";
  }
  return kinds;
}

TEST(RootWalk, DepthFirstWithEachFolderBeforeItsContents) {
  TempDir dir;
  const fs::path root = dir / "File";
  write_file(root / "a" / "x.jpg", "x");
  write_file(root / "a" / "y" / "z.jpg", "zz");
  write_file(root / "b.jpg", "bbb");
  write_file(root / "c" / "w.jpg", "wwww");
  make_dirs(root / "d");

  const std::vector<WalkItem> items = walk_all(root);
  EXPECT_EQ(kinds_of(items, dir.path()), (std::map<std::string, Kind>{{"File", Kind::directory},
                                                                       {"File/a", Kind::directory},
                                                                       {"File/a/x.jpg", Kind::file},
                                                                       {"File/a/y", Kind::directory},
                                                                       {"File/a/y/z.jpg", Kind::file},
                                                                       {"File/b.jpg", Kind::file},
                                                                       {"File/c", Kind::directory},
                                                                       {"File/c/w.jpg", Kind::file},
                                                                       {"File/d", Kind::directory}}));
  ASSERT_FALSE(items.empty());
  EXPECT_EQ(items.front().path, root);
  // Every folder's contents follow it at once, before anything outside the folder.
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].kind != Kind::directory) continue;
    const std::string prefix = items[i].path.string() + "/";
    std::size_t j = i + 1;
    while (j < items.size() && items[j].path.string().starts_with(prefix)) ++j;
    for (std::size_t k = j; k < items.size(); ++k) {
      EXPECT_FALSE(items[k].path.string().starts_with(prefix)) << items[k].path << " is apart from its folder";
    }
  }
  // Size, last-write time and identity come from the walk's own reading of the entry, and are
  // what the file's own metadata and its opened handle tell.
  for (const auto& item : items) {
    if (item.kind != Kind::file) continue;
    SCOPED_TRACE(item.path);
    EXPECT_EQ(item.size, fs::file_size(item.path));
    const auto meta = platform::metadata(item.path);
    ASSERT_TRUE(meta.has_value());
    EXPECT_EQ(item.last_write, meta->last_write);
    if (item.identity) {
      const auto opened = platform::open_for_read(item.path);
      ASSERT_TRUE(opened.has_value());
      EXPECT_EQ(*item.identity, opened->identity().value());
    }
    // Every folder above the file passed the directory filter.
    EXPECT_TRUE(item.in_clear_folder);
  }
}

TEST(RootWalk, FilesOfALinkRootTellWhetherItsPathHoldsASkippedName) {
  TANDREL_NEEDS_SYMLINKS();
  // A root that is a link is entered without the directory filter; its files say so, and the scan
  // then tests their whole paths.
  TempDir dir;
  write_file(dir / "target" / "t.jpg", "t");
  write_file(dir / "target" / "sub" / "s.jpg", "s");
  fs::create_directory_symlink(dir / "target", dir / "File");
  make_dirs(dir / "Backup");
  fs::create_directory_symlink(dir / "target", dir / "Backup" / "File");

  for (const auto& [root, clear] : std::vector<std::pair<fs::path, bool>>{{dir / "File", true},
                                                                         {dir / "Backup" / "File", false}}) {
    SCOPED_TRACE(root);
    std::map<std::string, bool> files;
    for (const auto& item : walk_all(root)) {
      if (item.kind == Kind::file) files[item.path.lexically_relative(root).string()] = item.in_clear_folder;
    }
    // Below a skipped name, the folder "sub" is pruned by the directory filter.
    EXPECT_EQ(files, clear ? (std::map<std::string, bool>{{"t.jpg", true}, {"sub/s.jpg", true}})
                           : (std::map<std::string, bool>{{"t.jpg", false}}));
  }
}

TEST(RootWalk, SkippedFoldersArePrunedButFilesAreNotFiltered) {
  TempDir dir;
  const fs::path root = dir / "File";
  write_file(root / "Backup" / "old.jpg", "old");
  write_file(root / "2024-01" / "LOGS" / "deep" / "x.jpg", "x");
  write_file(root / "logs", "a file named like a skipped folder");
  write_file(root / "kept" / "k.jpg", "k");

  EXPECT_EQ(kinds_of(walk_all(root), dir.path()), (std::map<std::string, Kind>{{"File", Kind::directory},
                                                                                {"File/2024-01", Kind::directory},
                                                                                {"File/logs", Kind::file},
                                                                                {"File/kept", Kind::directory},
                                                                                {"File/kept/k.jpg", Kind::file}}));
}

TEST(RootWalk, RootWithASkippedComponentYieldsNothing) {
  TempDir dir;
  const fs::path root = dir / "temp" / "FileStorage" / "File";
  write_file(root / "a.jpg", "a");
  EXPECT_TRUE(walk_all(root).empty());
}

TEST(RootWalk, LinksAreYieldedButNotFollowed) {
  TANDREL_NEEDS_SYMLINKS();
  TempDir dir;
  const fs::path root = dir / "File";
  write_file(dir / "outside" / "o.jpg", "o");
  write_file(root / "a.jpg", "a");
  fs::create_directory_symlink(dir / "outside", root / "to_outside");
  fs::create_symlink(root / "a.jpg", root / "a_link.jpg");

  EXPECT_EQ(kinds_of(walk_all(root), dir.path()), (std::map<std::string, Kind>{{"File", Kind::directory},
                                                                                {"File/a.jpg", Kind::file},
                                                                                {"File/a_link.jpg", Kind::link},
                                                                                {"File/to_outside", Kind::link}}));
}

TEST(RootWalk, RootThatIsALinkToAFolderIsListedThroughIt) {
  TANDREL_NEEDS_SYMLINKS();
  TempDir dir;
  write_file(dir / "target" / "t.jpg", "t");
  write_file(dir / "target" / "sub" / "s.jpg", "s");
  fs::create_directory_symlink(dir / "target", dir / "File");

  const std::vector<WalkItem> items = walk_all(dir / "File");
  EXPECT_EQ(kinds_of(items, dir.path()), (std::map<std::string, Kind>{{"File", Kind::link},
                                                                       {"File/t.jpg", Kind::file},
                                                                       {"File/sub", Kind::directory},
                                                                       {"File/sub/s.jpg", Kind::file}}));
  EXPECT_EQ(items.front().kind, Kind::link);
}

TEST(RootWalk, RootThatIsALinkToAFileIsOnlyALink) {
  TANDREL_NEEDS_SYMLINKS();
  TempDir dir;
  write_file(dir / "target.jpg", "t");
  fs::create_symlink(dir / "target.jpg", dir / "File");
  const std::vector<WalkItem> items = walk_all(dir / "File");
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].kind, Kind::link);
}

// The text the scan's error row holds for a walk error.
std::string row_text(const WalkItem& item) {
  return format_core_error(error_kind::WalkFailure{platform::display_text(item.path), item.error});
}

TEST(RootWalk, MissingRootIsOneErrorNamingIt) {
  TempDir dir;
  const std::vector<WalkItem> items = walk_all(dir / "gone");
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].kind, Kind::error);
  EXPECT_EQ(items[0].path, dir / "gone");
  EXPECT_EQ(items[0].error.code, ENOENT);
  EXPECT_EQ(row_text(items[0]),
            "IO error for operation on " + (dir / "gone").string() + ": " + platform::system_message(ENOENT));
}

TEST(RootWalk, UnlistableFolderIsAnErrorAfterItsEntryAndTheWalkGoesOn) {
  TANDREL_RUN_UNPRIVILEGED();
  TempDir dir;
  const fs::path root = dir / "File";
  write_file(root / "closed" / "inside.jpg", "i");
  write_file(root / "open" / "o.jpg", "o");
  fs::permissions(root / "closed", fs::perms::none);

  const std::vector<WalkItem> items = walk_all(root);
  const auto closed = std::find_if(items.begin(), items.end(), [&](const WalkItem& i) { return i.path == root / "closed"; });
  ASSERT_NE(closed, items.end());
  EXPECT_EQ(closed->kind, Kind::directory);
  ASSERT_NE(closed + 1, items.end());
  EXPECT_EQ((closed + 1)->kind, Kind::error);
  EXPECT_EQ((closed + 1)->error.code, EACCES);
  EXPECT_EQ(row_text(*(closed + 1)),
            "IO error for operation on " + (root / "closed").string() + ": Permission denied (os error 13)");
  EXPECT_TRUE(std::any_of(items.begin(), items.end(), [&](const WalkItem& i) { return i.path == root / "open" / "o.jpg"; }));
}

}  // namespace
}  // namespace tandrel
