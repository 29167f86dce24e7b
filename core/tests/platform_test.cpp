// The POSIX platform layer: user folders, listings with their entries' metadata, processors, and
// paths opened below a held folder without following a link.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "tandrel/platform.hpp"
#include "scoped_env.hpp"
#include "test_support.hpp"

namespace tandrel {
namespace {

using testing::ScopedEnv;
namespace fs = std::filesystem;

TEST(UsableProcessorsTest, AreTheThreadsAffinityNotTheMachinesProcessors) {
  cpu_set_t all;
  CPU_ZERO(&all);
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(platform::usable_processors(), static_cast<unsigned>(CPU_COUNT(&all)));
  // Narrowed to one processor, as taskset or a container's CPU set does; then widened again.
  int first = 0;
  while (!CPU_ISSET(first, &all)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const unsigned narrowed = platform::usable_processors();
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(narrowed, 1u);
}

TEST(RoamingAppDataFolderTest, AnAbsoluteXdgDataHomeElseTheHomeFolder) {
  struct Case {
    const char* name;
    std::optional<std::string> xdg_data_home, home;
    std::optional<std::string> expected;
  };
  const std::nullopt_t unset = std::nullopt;
  const Case cases[] = {
      {"XDG_DATA_HOME decides", "/x/data", "/home/u", "/x/data"},
      {"empty XDG_DATA_HOME", "", "/home/u", "/home/u/.local/share"},
      {"relative XDG_DATA_HOME is ignored", "data", "/home/u", "/home/u/.local/share"},
      {"no XDG_DATA_HOME", unset, "/home/u", "/home/u/.local/share"},
      {"neither", unset, unset, unset},
      {"only a relative XDG_DATA_HOME", "./data", unset, unset},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv env;
    env.set("XDG_DATA_HOME", c.xdg_data_home).set("HOME", c.home);
    const auto folder = platform::roaming_app_data_folder();
    EXPECT_EQ(folder ? std::optional<std::string>(folder->string()) : std::nullopt, c.expected);
  }
}

TEST(ReadDirectoryTest, EachEntryCarriesItsOwnMetadataAsLinkMetadataReadsIt) {
  testing::TempDir dir;
  testing::write_file(dir / "folder" / "file.jpg", "twelve bytes");
  testing::make_dirs(dir / "folder" / "sub");
  fs::create_symlink(dir / "folder" / "file.jpg", dir / "folder" / "link.jpg");
  fs::create_symlink(dir / "nowhere", dir / "folder" / "dangling");
  fs::last_write_time(dir / "folder" / "file.jpg",
                      fs::file_time_type::clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(1600000000))));

  const auto listing = platform::read_directory(dir / "folder");
  ASSERT_TRUE(listing.has_value());
  EXPECT_FALSE(listing->read_error.has_value());
  std::map<std::string, platform::Metadata> by_name;
  for (const auto& entry : listing->entries) {
    SCOPED_TRACE(entry.path);
    ASSERT_TRUE(entry.metadata.has_value());
    const auto direct = platform::link_metadata(entry.path);
    ASSERT_TRUE(direct.has_value());
    EXPECT_EQ(entry.metadata->is_directory, direct->is_directory);
    EXPECT_EQ(entry.metadata->is_link, direct->is_link);
    EXPECT_EQ(entry.metadata->size, direct->size);
    EXPECT_EQ(entry.metadata->last_write, direct->last_write);
    EXPECT_EQ(entry.metadata->identity, direct->identity);
    by_name[entry.path.filename().string()] = *entry.metadata;
  }
  ASSERT_EQ(by_name.size(), 4u);
  EXPECT_TRUE(by_name["sub"].is_directory);
  EXPECT_TRUE(by_name["link.jpg"].is_link);
  EXPECT_TRUE(by_name["dangling"].is_link);
  const platform::Metadata& file = by_name["file.jpg"];
  EXPECT_FALSE(file.is_directory || file.is_link);
  EXPECT_EQ(file.size, 12u);
  EXPECT_EQ(file.last_write, platform::TimePoint(std::chrono::seconds(1600000000)));
  // The identity the listing read is the one the opened file gives, as a link to it gives too.
  const auto opened = platform::open_for_read(dir / "folder" / "file.jpg");
  ASSERT_TRUE(opened.has_value());
  ASSERT_TRUE(file.identity.has_value());
  EXPECT_EQ(*file.identity, opened->identity().value());
  EXPECT_EQ(platform::metadata(dir / "folder" / "link.jpg")->identity, file.identity);
  EXPECT_NE(by_name["link.jpg"].identity, file.identity);
}

TEST(ReadDirectoryTest, AnEntryWhoseMetadataCannotBeReadCarriesTheErrorCode) {
  TANDREL_RUN_UNPRIVILEGED();
  testing::TempDir dir;
  testing::write_file(dir / "listable" / "entry.jpg", "x");
  // Readable but not searchable: the names can be listed, their metadata cannot be read.
  fs::permissions(dir / "listable", fs::perms::owner_read);
  const auto listing = platform::read_directory(dir / "listable");
  ASSERT_TRUE(listing.has_value());
  ASSERT_EQ(listing->entries.size(), 1u);
  EXPECT_EQ(listing->entries[0].path, dir / "listable" / "entry.jpg");
  ASSERT_FALSE(listing->entries[0].metadata.has_value());
  EXPECT_EQ(listing->entries[0].metadata.error().code, EACCES);
}

// Every name on the way is itself a folder and the last one the file or folder asked for; a link
// anywhere, a way out of the folder, or the wrong kind is refused, both ways of opening.
TEST(OpenBeneathTest, ALinkAnywhereOnTheWayIsRefusedAndWhatIsThereIsOpenedAsItself) {
  testing::TempDir tmp, outside;
  const fs::path root = tmp / "root";
  testing::write_file(root / "a" / "b" / "f.jpg", "inside");
  testing::write_file(outside / "f.jpg", "outside");
  fs::create_directory_symlink(root / "a", root / "to_a");
  fs::create_directory_symlink("..", root / "a" / "up");
  fs::create_symlink(root / "a" / "b" / "f.jpg", root / "a" / "to_f.jpg");
  fs::create_directory_symlink(outside.path(), root / "a" / "out");
  ASSERT_EQ(::mkfifo((root / "a" / "pipe.jpg").c_str(), 0600), 0);
  const auto held = platform::open_folder(root);
  ASSERT_TRUE(held);

  struct stat inside{};
  ASSERT_EQ(::stat((root / "a" / "b" / "f.jpg").c_str(), &inside), 0);
  enum class Kind { file, folder };
  using Failure = std::pair<platform::Error::Kind, int>;  // the error's kind and system code
  const Failure OPENED{platform::Error::Kind::os, 0};
  const Failure LINK{platform::Error::Kind::link_refused, 0};
  const Failure NOT_FILE{platform::Error::Kind::not_regular_file, 0};
  const auto os = [](int code) { return Failure{platform::Error::Kind::os, code}; };
  const auto failure_of = [&](const auto& opened) {
    return opened ? OPENED : Failure{opened.error().kind, opened.error().code};
  };
  struct Case {
    const char* relative;
    Kind kind;
    Failure error;
  };
  const Case cases[] = {
      {"a/b/f.jpg", Kind::file, OPENED},
      {"a/b", Kind::folder, OPENED},
      {"to_a/b/f.jpg", Kind::file, LINK},   // a link to a folder on the way
      {"a/out/f.jpg", Kind::file, LINK},    // ... leading outside
      {"a/up/a/b/f.jpg", Kind::file, LINK},  // ... leading up
      {"a/to_f.jpg", Kind::file, LINK},     // the file itself a link
      {"a/out", Kind::folder, LINK},        // the folder itself a link
      {"to_a", Kind::folder, LINK},
      {"a/../a/b/f.jpg", Kind::file, LINK},  // a way out by name
      {"./a/b/f.jpg", Kind::file, LINK},
      {"/etc/hostname", Kind::file, LINK},
      {"a/missing.jpg", Kind::file, os(ENOENT)},
      {"a/b/f.jpg/x", Kind::file, os(ENOTDIR)},
      {"a/b", Kind::file, NOT_FILE},
      {"a/pipe.jpg", Kind::file, NOT_FILE},  // never waited on
      {"a/b/f.jpg", Kind::folder, os(ENOTDIR)},
  };
  for (const auto way : testing::BENEATH_WAYS) {
    const testing::UseBeneathWay use(way);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(testing::name_of(way)) + ": " + c.relative);
      if (c.kind == Kind::folder) {
        const auto opened = platform::open_folder_beneath(*held, c.relative);
        EXPECT_EQ(failure_of(opened), c.error);
        continue;
      }
      const auto opened = platform::open_for_read_beneath(*held, c.relative);
      EXPECT_EQ(failure_of(opened), c.error);
      if (!opened) continue;
      const auto facts = opened->facts();
      ASSERT_TRUE(facts);
      EXPECT_EQ(facts->identity, (platform::Identity{facts->identity.volume_serial, inside.st_ino}));
      EXPECT_EQ(facts->size, 6u);
    }
  }
}

}  // namespace
}  // namespace tandrel
