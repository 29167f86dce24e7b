#include "tandrel/app_state.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "scoped_env.hpp"
#include "tandrel/app.hpp"
#include "tandrel/data_folder.hpp"
#include "tandrel/page_contract.hpp"
#include "tandrel/store.hpp"
#include "test_support.hpp"

namespace tandrel {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

// A state whose database lies in a folder of the test's own.
struct TestState {
  TempDir dir;
  AppState state;
  TestState() { state.db_path = dir / "tandrel.sqlite"; }
};

TEST(BusyFlagTest, SecondTakerIsBusyUntilCleared) {
  TestState test;
  AppState& state = test.state;
  ASSERT_TRUE(begin_operation(state, Operation::scan));
  const auto second = begin_operation(state, Operation::scan);
  ASSERT_FALSE(second);
  EXPECT_EQ(to_command_error(second.error()),
            (CommandError{"busy", "another scan or link operation is already running"}));
  EXPECT_TRUE(state.busy) << "a refused taker leaves the holder's flag alone";
  end_operation(state);
  EXPECT_TRUE(begin_operation(state, Operation::scan));
}

TEST(BusyFlagTest, ClearingAnIdleFlagChangesNothing) {
  TestState test;
  AppState& state = test.state;
  end_operation(state);
  EXPECT_FALSE(state.busy);
  EXPECT_TRUE(begin_operation(state, Operation::scan));
}

// Two copies of the program on one data folder, each with its own state: the operation lock
// beside the database keeps a link run of either apart from every operation of the other, and
// lets two scans run at once. (Locks are the system's per open file, so two states in one process
// meet as two processes do; a real second process is the traced link-run test's.)
TEST(BusyFlagTest, TwoCopiesOnOneDataFolderShareScansAndNothingElse) {
  struct Case {
    Operation first, second;
    bool second_busy;
  };
  const Case cases[] = {
      {Operation::scan, Operation::scan, false},
      {Operation::scan, Operation::link_run, true},
      {Operation::link_run, Operation::scan, true},
      {Operation::link_run, Operation::link_run, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.first == Operation::scan ? "scan" : "link run") + " then " +
                 (c.second == Operation::scan ? "scan" : "link run"));
    TestState one;
    AppState other;
    other.db_path = one.state.db_path;
    ASSERT_TRUE(begin_operation(one.state, c.first));
    const auto second = begin_operation(other, c.second);
    EXPECT_EQ(!second, c.second_busy);
    if (!second) {
      EXPECT_EQ(to_command_error(second.error()),
                (CommandError{"busy", "another scan or link operation is already running"}));
      EXPECT_FALSE(other.busy) << "a refused copy holds nothing";
    }
    end_operation(one.state);
    if (second) end_operation(other);
    EXPECT_TRUE(begin_operation(other, c.second)) << "free once the first copy has let go";
    end_operation(other);
  }
}

TEST(BusyFlagTest, OfTwoRacingTakersExactlyOneWinsEachRound) {
  constexpr int rounds = 2000;
  TestState test;
  AppState& state = test.state;
  std::atomic<int> wins[2] = {0, 0};
  std::atomic<int> round_wins{0};
  int bad_rounds = 0;
  // Both threads take in the same round; the last to arrive checks and resets between rounds.
  // (A mutex and condition variable, not std::barrier: MinGW's libstdc++ 12 barrier, which has
  // no futex to wait on, now and then never wakes its waiter.)
  std::mutex round_mutex;
  std::condition_variable round_ended;
  int arrived = 0;
  int round = 0;
  auto end_round = [&]() {
    std::unique_lock lock(round_mutex);
    const int this_round = round;
    if (++arrived < 2) {
      round_ended.wait(lock, [&] { return round != this_round; });
      return;
    }
    if (round_wins.exchange(0) != 1) ++bad_rounds;
    end_operation(state);
    arrived = 0;
    ++round;
    round_ended.notify_all();
  };
  auto racer = [&](int who) {
    for (int i = 0; i < rounds; ++i) {
      if (begin_operation(state, Operation::scan)) {
        ++wins[who];
        ++round_wins;
      }
      end_round();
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
  TANDREL_POSIX_ONLY("the data folder is redirected through XDG_DATA_HOME, HOME and TMPDIR");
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
  TANDREL_POSIX_ONLY("the data folder is redirected through XDG_DATA_HOME, HOME and TMPDIR");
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

#ifndef _WIN32  // POSIX mode bits; Windows rights: Win32PrivateFolderTest
TEST(SetupAppTest, TheTemporaryFallbackFolderIsCreatedPrivate) {
  TempDir dir;
  ScopedEnv env;
  env.unset("XDG_DATA_HOME").unset("HOME").set("TMPDIR", dir.path().string());
  auto state = setup_app();
  ASSERT_TRUE(state) << format_core_error(state.error());
  struct stat st{};
  ASSERT_EQ(::lstat((dir / "tandrel").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, ::geteuid());
  // A second start finds it as it left it.
  state->reset();
  EXPECT_TRUE(setup_app()) << "an existing private folder is used";
}
#endif

#ifndef _WIN32  // POSIX mode bits, owners and links; Windows rights: Win32PrivateFolderTest
TEST(SetupAppTest, ATemporaryFallbackFolderThatIsNotPrivateIsRefused) {
  TempDir dir;
  ScopedEnv env;
  env.unset("XDG_DATA_HOME").unset("HOME").set("TMPDIR", dir.path().string());
  const std::filesystem::path folder = dir / "tandrel";
  const std::filesystem::path elsewhere = dir / "elsewhere";
  struct Case {
    const char* what;
    std::function<void()> make;
  };
  std::vector<Case> cases = {
      {"open to group and others", [&] { std::filesystem::create_directory(folder); ::chmod(folder.c_str(), 0755); }},
      {"open to the group", [&] { std::filesystem::create_directory(folder); ::chmod(folder.c_str(), 0770); }},
      {"a link to a private folder", [&] {
         std::filesystem::create_directory(elsewhere);
         ::chmod(elsewhere.c_str(), 0700);
         std::filesystem::create_directory_symlink(elsewhere, folder);
       }},
      {"a file", [&] { testing::write_file(folder, "x"); }},
  };
  if (testing::running_as_root()) {
    cases.push_back({"a private folder of another user", [&] {
                       std::filesystem::create_directory(folder);
                       ::chmod(folder.c_str(), 0700);
                       ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
                     }});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.make();
    const auto state = setup_app();
    ASSERT_FALSE(state);
    EXPECT_EQ(to_command_error(state.error()),
              (CommandError{"generic", "the data folder " + folder.string() +
                                           " is not a private folder of the current user (a real folder, not a "
                                           "link, owned by the current user, with no access for anyone else), so "
                                           "it is not used"}));
    EXPECT_FALSE(std::filesystem::exists(elsewhere / "tandrel.lock")) << "nothing was made through the link";
    std::filesystem::remove_all(folder);
    std::filesystem::remove_all(elsewhere);
  }
}
#endif

#ifndef _WIN32  // POSIX mode bits; on Windows the data folder's own rights are the user's
// The database lists every WeChat file path: its folder and files are the user's alone, whether
// made now or left by an earlier version with everyone's read rights.
TEST(SetupAppTest, TheDataFolderAndTheDatabaseFilesAreTheUsersAlone) {
  TempDir dir;
  ScopedEnv env;
  env.set("XDG_DATA_HOME", (dir / "share").string());
  const std::filesystem::path folder = dir / "share" / "com.corvale.tandrel";
  const auto mode_of = [](const std::filesystem::path& path) {
    struct stat st{};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
  };
  auto state = setup_app();
  ASSERT_TRUE(state) << format_core_error(state.error());
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(dir / "share"), 0755u & ~::umask(::umask(0))) << "the folders above are the user's business";
  {
    // A new database and the log and shared-memory files SQLite makes beside it.
    auto store = open_store((*state)->db_path);
    ASSERT_TRUE(store) << format_core_error(store.error());
    ASSERT_TRUE(set_scan_status(*store, 1, ScanStatus::ready));
    for (const char* suffix : {"", "-wal", "-shm"}) {
      EXPECT_EQ(mode_of(folder / (std::string("tandrel.sqlite") + suffix)), 0600u) << suffix;
    }
  }
  state->reset();

  // An earlier version's folder and files, open to everyone.
  ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  for (const char* suffix : {"", "-wal", "-shm"}) {
    const auto file = folder / (std::string("tandrel.sqlite") + suffix);
    testing::write_file(file, "");
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  }
  state = setup_app();
  ASSERT_TRUE(state) << format_core_error(state.error());
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(folder / "tandrel.sqlite"), 0600u);
  // Start-up opens the database to close interrupted scans; closing it may remove the others.
  for (const char* suffix : {"-wal", "-shm"}) {
    const auto file = folder / (std::string("tandrel.sqlite") + suffix);
    if (std::filesystem::exists(file)) {
      EXPECT_EQ(mode_of(file), 0600u) << suffix;
    }
  }
}
#endif

TEST(SetupAppTest, AnExistingFolderAndDatabaseAreLeftAsTheyAre) {
  TANDREL_POSIX_ONLY("the data folder is redirected through XDG_DATA_HOME, HOME and TMPDIR");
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
  TANDREL_POSIX_ONLY("the data folder is redirected through XDG_DATA_HOME, HOME and TMPDIR");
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
