#include "tandrel/app_state.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <thread>

#include "scoped_env.hpp"
#include "tandrel/app.hpp"
#include "tandrel/data_folder.hpp"
#include "test_support.hpp"

namespace tandrel {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

TEST(BusyFlagTest, SecondTakerIsBusyUntilCleared) {
  AppState state;
  ASSERT_TRUE(begin_operation(state));
  const auto second = begin_operation(state);
  ASSERT_FALSE(second);
  EXPECT_EQ(to_command_error(second.error()),
            (CommandError{"busy", "another scan or link operation is already running"}));
  EXPECT_TRUE(state.busy) << "a refused taker leaves the holder's flag alone";
  end_operation(state);
  EXPECT_TRUE(begin_operation(state));
}

TEST(BusyFlagTest, ClearingAnIdleFlagChangesNothing) {
  AppState state;
  end_operation(state);
  EXPECT_FALSE(state.busy);
  EXPECT_TRUE(begin_operation(state));
}

TEST(BusyFlagTest, OfTwoRacingTakersExactlyOneWinsEachRound) {
  constexpr int rounds = 2000;
  AppState state;
  std::atomic<int> wins[2] = {0, 0};
  std::atomic<int> round_wins{0};
  int bad_rounds = 0;
  // Both threads take in the same round; the completion step checks and resets between rounds.
  std::barrier sync(2, [&]() noexcept {
    if (round_wins.exchange(0) != 1) ++bad_rounds;
    end_operation(state);
  });
  auto racer = [&](int who) {
    for (int i = 0; i < rounds; ++i) {
      if (begin_operation(state)) {
        ++wins[who];
        ++round_wins;
      }
      sync.arrive_and_wait();
    }
  };
  std::thread a(racer, 0);
  std::thread b(racer, 1);
  a.join();
  b.join();
  EXPECT_EQ(bad_rounds, 0);
  EXPECT_EQ(wins[0] + wins[1], rounds);
}

TEST(DataFolderTest, FollowsTheRoamingFolderElseTheTemporaryFolder) {
  TempDir dir;
  ScopedEnv env;
  env.set("XDG_DATA_HOME", (dir / "xdg").string()).set("HOME", (dir / "home").string());
  EXPECT_EQ(data_folder(), dir / "xdg" / "com.corvale.tandrel");
  env.unset("XDG_DATA_HOME");
  EXPECT_EQ(data_folder(), dir / "home" / ".local" / "share" / "com.corvale.tandrel");
  testing::make_dirs(dir / "tmp");
  env.unset("HOME").set("TMPDIR", (dir / "tmp").string());
  EXPECT_EQ(data_folder(), dir / "tmp" / "tandrel");
}

TEST(SetupAppTest, CreatesTheDataFolderAndFixesTheDatabasePath) {
  TempDir dir;
  ScopedEnv env;
  env.unset("XDG_DATA_HOME").unset("HOME").set("TMPDIR", dir.path().string());
  auto state = setup_app();
  ASSERT_TRUE(state) << format_core_error(state.error());
  EXPECT_EQ((*state)->db_path, dir / "tandrel" / "tandrel.sqlite");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "tandrel"));
  EXPECT_FALSE(std::filesystem::exists((*state)->db_path)) << "no database is opened at start-up";
  EXPECT_FALSE((*state)->busy);
}

TEST(SetupAppTest, AnExistingFolderAndDatabaseAreLeftAsTheyAre) {
  TempDir dir;
  ScopedEnv env;
  env.set("XDG_DATA_HOME", dir.path().string());
  testing::write_file(dir / "com.corvale.tandrel" / "tandrel.sqlite", "not touched");
  auto state = setup_app();
  ASSERT_TRUE(state) << format_core_error(state.error());
  EXPECT_EQ((*state)->db_path, dir / "com.corvale.tandrel" / "tandrel.sqlite");
  EXPECT_EQ(testing::read_file((*state)->db_path), "not touched");
}

TEST(SetupAppTest, AFileWhereTheFolderBelongsIsAnIoError) {
  TempDir dir;
  ScopedEnv env;
  env.set("XDG_DATA_HOME", dir.path().string());
  testing::write_file(dir / "com.corvale.tandrel", "a file");
  const auto state = setup_app();
  ASSERT_FALSE(state);
  EXPECT_TRUE(state.error().is<error_kind::Io>()) << format_core_error(state.error());
}

}  // namespace
}  // namespace tandrel
