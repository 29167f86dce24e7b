// A scan whose program ended before the scan did is closed as "failed" at the next start-up, but
// never while another copy of the program, which may own the scan, still runs.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "scoped_env.hpp"
#include "tandrel/app.hpp"
#include "tandrel/page_contract.hpp"
#include "tandrel/preview_report.hpp"
#include "tandrel/store.hpp"
#include "test_support.hpp"

namespace tandrel {
namespace {

// What the rows and the report say of a scan closed as interrupted.
const std::string INTERRUPTED = "the scan was interrupted before it could finish";

namespace fs = std::filesystem;
using testing::query;
using Rows = std::vector<std::vector<std::string>>;

// A copy of the program in a child process whose scan is under way: it has sent its first event
// and waits there until it is killed.
class ProgramWithLiveScan {
 public:
  explicit ProgramWithLiveScan(const fs::path& folder) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      const int out = fds[1];
      auto state = setup_app();
      if (!state) ::_exit(2);
      AppHandle handle;
      handle.state = state->get();
      handle.emit = [out](std::string_view, std::string_view) {
        testing::write_all(out, "scanning\n");
        for (;;) ::pause();  // the scan thread stays inside its first event
      };
      const auto answer = dispatch_command(handle, "start_scan", nlohmann::json{{"path", folder.string()}}.dump());
      if (!answer || !answer->ok) ::_exit(3);
      for (;;) ::pause();
    }
    ::close(fds[1]);
    pipe_ = fds[0];
  }
  ~ProgramWithLiveScan() {
    kill();
    if (pipe_ >= 0) ::close(pipe_);
  }

  // True once the child's scan is running, within the time limit.
  bool wait_until_scanning() {
    pollfd ready{pipe_, POLLIN, 0};
    if (::poll(&ready, 1, 10000) != 1) return false;
    char c = 0;
    return ::read(pipe_, &c, 1) == 1;
  }

  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int pipe_ = -1;
};

TEST(InterruptedScanTest, AKilledScanIsFailedAfterTheNextStartButNotWhileAnotherCopyRuns) {
  testing::TempDir data, home;
  testing::ScopedEnv env;
  env.set("XDG_DATA_HOME", data.path().string());
  const fs::path folder = home / "WeChat Files";
  testing::write_file(folder / "wxid_a" / "FileStorage" / "File" / "a.jpg", "a");
  const fs::path db = data / "com.corvale.tandrel" / "tandrel.sqlite";

  ProgramWithLiveScan first(folder);
  ASSERT_TRUE(first.wait_until_scanning()) << "the first copy's scan never started";
  ASSERT_EQ(query(db, "SELECT id, status FROM scans"), (Rows{{"1", "running"}}));

  // A second copy starts while the first one scans: the scan is the first copy's, alive.
  auto second = setup_app();
  ASSERT_TRUE(second) << format_core_error(second.error());
  EXPECT_EQ(query(db, "SELECT status FROM scans"), (Rows{{"running"}}));

  // The first copy dies; while the second one runs, no start-up can tell whose scan it was.
  first.kill();
  EXPECT_TRUE(setup_app()) << "a third copy starts";
  EXPECT_EQ(query(db, "SELECT status FROM scans"), (Rows{{"running"}}));
  EXPECT_TRUE(query(db, "SELECT * FROM scan_errors").empty());

  // The next start-up with no other copy running closes it, with a row that says why.
  second->reset();
  auto next = setup_app();
  ASSERT_TRUE(next) << format_core_error(next.error());
  EXPECT_EQ(query(db, "SELECT status, error, finished_at IS NOT NULL FROM scans"),
            (Rows{{"failed", INTERRUPTED, "1"}}));
  EXPECT_EQ(query(db, "SELECT scan_id, path, message FROM scan_errors"),
            (Rows{{"1", folder.string(), INTERRUPTED}}));

  // Its report is no longer refused as running, and lists why it ended.
  const auto report = preview_report(db, 1);
  ASSERT_TRUE(report) << format_core_error(report.error());
  EXPECT_EQ(report->status, "failed");
  EXPECT_EQ(report->errors, (std::vector<std::string>{folder.string() + ": " + INTERRUPTED}));

  // A later start-up finds nothing more to close.
  next->reset();
  EXPECT_TRUE(setup_app());
  EXPECT_EQ(query(db, "SELECT COUNT(*) FROM scan_errors"), (Rows{{"1"}}));
}

TEST(InterruptedScanTest, AStartWithoutADatabaseCreatesNone) {
  testing::TempDir data;
  testing::ScopedEnv env;
  env.set("XDG_DATA_HOME", data.path().string());
  const auto state = setup_app();
  ASSERT_TRUE(state) << format_core_error(state.error());
  EXPECT_FALSE(fs::exists((*state)->db_path));
  EXPECT_TRUE(fs::exists(data / "com.corvale.tandrel" / "tandrel.lock"));
}

}  // namespace
}  // namespace tandrel
