// The POSIX platform layer: user folders, listings with their entries' metadata, processors.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "platform/platform.hpp"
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
  EXPECT_EQ(listing->entries[0].metadata.error(), EACCES);
}

}  // namespace
}  // namespace tandrel
