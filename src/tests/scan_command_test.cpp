/*
 * Tests the start_scan command through a FakeApp that uses a database path inside a temporary
 * folder. Each test calls the command and then checks the answer JSON, the busy flag, the events
 * sent at the end of the scan, and the scans table read back with SQL. Together the tests show the
 * order start_scan follows: it checks the arguments before taking the flag, refuses when the flag
 * is held without writing a row, and releases the flag after every failure.
 */
#include "tandrel/scan_command.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>

#include "fake_app.hpp"
#include "scan_rows.hpp"
#include "test_support.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::query;
using Rows = std::vector<std::vector<std::string>>;

std::int64_t now_seconds() {
  // Whole seconds since the epoch, the unit the test compares with the stored started_at.
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

class StartScanTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  // The data folder does not exist at first, so the argument test can show that nothing was
  // created.
  fs::path db = dir / "data" / "tandrel.sqlite";
  testing::FakeApp app{db};
};

TEST_F(StartScanTest, AFolderThatIsNoneStillGetsARowAThreadAndAnId) {
  const auto before = now_seconds();
  const std::string missing = (dir / "nowhere").string();
  const auto first = app.ok("start_scan", {{"path", missing}});
  ASSERT_TRUE(first.is_number_integer());
  // Waiting for the end event makes sure the flag has been released before the second call.
  app.wait_for_scan(first.get<std::int64_t>());
  // The first scan released the flag at its end, so the second is not refused.
  const auto second = app.ok("start_scan", {{"path", ""}});
  ASSERT_TRUE(second.is_number_integer());
  EXPECT_GT(second.get<std::int64_t>(), first.get<std::int64_t>());
  // An empty path also fails to resolve; its error text ends right after "path not found: ".
  for (const auto& [id, path] : {std::pair{first.get<std::int64_t>(), missing}, std::pair{second.get<std::int64_t>(), std::string()}}) {
    SCOPED_TRACE(path);
    const auto events = app.wait_for_scan(id);
    ASSERT_EQ(events.size(), 1u) << "a folder that cannot be resolved sends only the end";
    EXPECT_EQ(events[0].name, "scan-finished");
    EXPECT_EQ(events[0].payload["phase"], "failed");
    EXPECT_EQ(events[0].payload["error"], "path not found: " + path);
    const auto rows = query(db, "SELECT root_path, status, started_at FROM scans WHERE id = " + std::to_string(id));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], path);
    EXPECT_EQ(rows[0][1], "failed");
    // started_at must fall between the time before the call and the time of the check.
    EXPECT_GE(std::stoll(rows[0][2]), before);
    EXPECT_LE(std::stoll(rows[0][2]), now_seconds());
  }
}

TEST_F(StartScanTest, ABusyFlagRefusesTheScanAndInsertsNoRow) {
  testing::create_database(db);
  // The test holds the flag itself as the other running operation, and must release it at the end.
  ASSERT_TRUE(begin_operation(app.state, Operation::scan));
  const auto answer = app.call("start_scan", {{"path", dir.path().string()}});
  EXPECT_EQ(answer.json, R"({"code":"busy","message":"another scan or link operation is already running"})");
  EXPECT_TRUE(app.busy()) << "the holder keeps the flag";
  EXPECT_TRUE(query(db, "SELECT id FROM scans").empty());
  end_operation(app.state);
}

TEST_F(StartScanTest, ADatabaseThatCannotBeCreatedIsAnsweredAndClearsTheFlag) {
  // A plain file named blocker sits where a folder is needed, so no database can be created under
  // it.
  testing::write_file(dir / "blocker", "a file where the data folder should be");
  testing::FakeApp broken(dir / "blocker" / "tandrel.sqlite");
  // The second attempt only fails the same way if the first one cleared the flag; a held flag
  // would make it answer busy.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const auto answer = broken.call("start_scan", {{"path", dir.path().string()}});
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(json::parse(answer.json)["code"], "generic") << "not busy: " << answer.json;
    EXPECT_FALSE(broken.busy());
  }
}

TEST_F(StartScanTest, AFailedInsertIsAnsweredAndClearsTheFlag) {
  testing::create_database(db);
  // The trigger aborts every insert, and its message becomes the generic error's message.
  testing::exec(db, "CREATE TRIGGER refuse BEFORE INSERT ON scans BEGIN SELECT RAISE(ABORT, 'no new scans'); END");
  const auto answer = app.call("start_scan", {{"path", dir.path().string()}});
  EXPECT_EQ(answer.json, R"({"code":"generic","message":"no new scans"})");
  EXPECT_FALSE(app.busy());
  EXPECT_TRUE(query(db, "SELECT id FROM scans").empty());
}

TEST_F(StartScanTest, UnreadablePathArgumentsAreRejectedBeforeTheFlag) {
  for (const char* args : {"{}", R"({"path":null})", R"({"path":7})", R"({"Path":"/x"})"}) {
    SCOPED_TRACE(args);
    // dispatch_command takes the raw argument text, so malformed JSON shapes reach the argument
    // parser; the answer is a JSON string rather than an object.
    const auto answer = dispatch_command(app.handle, "start_scan", args);
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->ok);
    EXPECT_TRUE(json::parse(answer->json).get<std::string>().starts_with("invalid args `path` for command `start_scan`: "));
    EXPECT_FALSE(app.busy());
  }
  EXPECT_FALSE(fs::exists(db)) << "no database was opened";
}

}  // namespace
}  // namespace tandrel
