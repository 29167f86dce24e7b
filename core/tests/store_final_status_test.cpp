// The writes that end a scan: retried while another connection holds the database, and the
// closing of scans whose program ended before they did.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <string>
#include <vector>

#include "tandrel/platform.hpp"
#include "tandrel/page_contract.hpp"
#include "tandrel/store.hpp"
#include "test_support.hpp"

namespace tandrel {
namespace {

using namespace std::chrono_literals;
using testing::query;
using Rows = std::vector<std::vector<std::string>>;

// Another program's connection that holds the write lock until released.
class WriteLockHolder {
 public:
  explicit WriteLockHolder(const std::filesystem::path& db) {
    EXPECT_EQ(sqlite3_open(platform::narrow_path_text(db).c_str(), &conn_), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(conn_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  }
  ~WriteLockHolder() {
    release();
    sqlite3_close(conn_);
  }
  void release() {
    if (held_) sqlite3_exec(conn_, "COMMIT", nullptr, nullptr, nullptr);
    held_ = false;
  }

 private:
  sqlite3* conn_ = nullptr;
  bool held_ = true;
};

class FinalStatusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = open_store(db);
    ASSERT_TRUE(opened) << format_core_error(opened.error());
    store.emplace(std::move(*opened));
    ASSERT_TRUE(insert_scan_row(*store, "/w/WeChat Files", 1700000000));
    scan_id = last_insert_rowid(*store);
    // SQLite gives up at once where its busy handler does not wait (as it does in some lock
    // states); here it always gives up at once, so only the retry can wait.
    sqlite3_busy_timeout(connection_of(*store), 0);
  }

  Result<void> mark_ready() { return mark_scan_ready(*store, scan_id, 1700000100, 1, 2, 3, 4); }

  testing::TempDir dir;
  std::filesystem::path db = dir / "tandrel.sqlite";
  std::optional<Store> store;
  std::int64_t scan_id = 0;
};

TEST_F(FinalStatusTest, AWriteMetByAnotherProgramsLockIsRetriedUntilItGoesThrough) {
  WriteLockHolder other(db);
  int attempts = 0;
  const auto written = retry_while_busy(*store, [&] {
    if (++attempts == 3) other.release();  // the other program lets go while we retry
    return mark_ready();
  });
  ASSERT_TRUE(written) << format_core_error(written.error());
  EXPECT_EQ(attempts, 3);
  EXPECT_EQ(query(db, "SELECT status, files_scanned FROM scans"), (Rows{{"ready", "1"}}));
}

TEST_F(FinalStatusTest, ALockHeldPastThePatienceGivesTheBusyError) {
  WriteLockHolder other(db);
  int attempts = 0;
  const auto written = retry_while_busy(
      *store,
      [&] {
        ++attempts;
        return mark_ready();
      },
      50ms);
  ASSERT_FALSE(written);
  EXPECT_EQ(format_core_error(written.error()), "database is locked");
  EXPECT_GT(attempts, 1);
  other.release();
  EXPECT_EQ(query(db, "SELECT status FROM scans"), (Rows{{"running"}}));
}

TEST_F(FinalStatusTest, OtherErrorsAreNotRetried) {
  testing::exec(db, "CREATE TRIGGER refuse BEFORE UPDATE ON scans BEGIN SELECT RAISE(ABORT, 'refused'); END");
  int attempts = 0;
  const auto written = retry_while_busy(*store, [&] {
    ++attempts;
    return mark_ready();
  });
  ASSERT_FALSE(written);
  EXPECT_EQ(format_core_error(written.error()), "refused");
  EXPECT_EQ(attempts, 1);
}

TEST_F(FinalStatusTest, InterruptedScansAreClosedWithARowSayingSo) {
  for (const char* status : {"ready", "failed", "previewed", "linking", "done"}) {
    testing::exec(db, std::string("INSERT INTO scans (root_path, started_at, status) VALUES ('/other', 1, '") + status +
                          "')");
  }
  ASSERT_TRUE(insert_scan_row(*store, "/second", 1700000000));
  const auto closed = close_interrupted_scans(*store, 1700000200, format_core_error);
  ASSERT_TRUE(closed) << format_core_error(closed.error());
  EXPECT_EQ(*closed, 2);
  const std::string message = "the scan was interrupted before it could finish";
  EXPECT_EQ(query(db, "SELECT id, status, finished_at, IFNULL(error, 'NULL') FROM scans ORDER BY id"),
            (Rows{{"1", "failed", "1700000200", message},
                  {"2", "ready", "NULL", "NULL"},
                  {"3", "failed", "NULL", "NULL"},
                  {"4", "previewed", "NULL", "NULL"},
                  {"5", "linking", "NULL", "NULL"},
                  {"6", "done", "NULL", "NULL"},
                  {"7", "failed", "1700000200", message}}));
  EXPECT_EQ(query(db, "SELECT scan_id, path, message FROM scan_errors ORDER BY scan_id"),
            (Rows{{"1", "/w/WeChat Files", message}, {"7", "/second", message}}));

  const auto again = close_interrupted_scans(*store, 1700000300, format_core_error);
  ASSERT_TRUE(again) << format_core_error(again.error());
  EXPECT_EQ(*again, 0);
}

TEST_F(FinalStatusTest, AScanIsNeverClosedWithoutItsRow) {
  testing::exec(db, "CREATE TRIGGER refuse BEFORE UPDATE ON scans BEGIN SELECT RAISE(ABORT, 'refused'); END");
  const auto closed = close_interrupted_scans(*store, 1700000200, format_core_error);
  ASSERT_FALSE(closed);
  EXPECT_EQ(format_core_error(closed.error()), "refused");
  EXPECT_EQ(query(db, "SELECT status FROM scans"), (Rows{{"running"}}));
  EXPECT_TRUE(query(db, "SELECT * FROM scan_errors").empty()) << "the row went back with the failed update";
  // The connection is usable again afterwards: no transaction was left open.
  testing::exec(db, "DROP TRIGGER refuse");
  const auto closed_now = close_interrupted_scans(*store, 1700000200, format_core_error);
  ASSERT_TRUE(closed_now) << format_core_error(closed_now.error());
  EXPECT_EQ(*closed_now, 1);
}

}  // namespace
}  // namespace tandrel
