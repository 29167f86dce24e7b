// The scan's batched writes: when a batch commits, and what a failed statement does to it.
#include "scan_batch.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sqlite_statement.hpp"
#include "tandrel/page_contract.hpp"
#include "tandrel/store.hpp"
#include "test_support.hpp"

namespace tandrel {
namespace {

using namespace std::chrono_literals;
using testing::query;
using Rows = std::vector<std::vector<std::string>>;

class WriteBatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = open_store(db);
    ASSERT_TRUE(opened) << format_core_error(opened.error());
    store.emplace(std::move(*opened));
    ASSERT_TRUE(insert_scan_row(*store, "/w", 1));
    scan_id = last_insert_rowid(*store);
    auto prepared = ScanStatements::prepare(*store);
    ASSERT_TRUE(prepared) << format_core_error(prepared.error());
    statements.emplace(std::move(*prepared));
  }

  // A batch of the scan's own rule, and at most `rows` rows, whose clock moves only when the test
  // moves it.
  WriteBatch batch(std::size_t rows = BatchLimits{}.rows) {
    return WriteBatch(*statements, BatchLimits{rows, age, [now = now] { return *now; }});
  }

  Result<RowsWritten> insert(WriteBatch& b, const std::string& path) {
    return b.insert_file_row(scan_id, path, 1, std::nullopt, std::nullopt, 0);
  }
  // The row went in and the batch goes on.
  bool row_in(WriteBatch& b, const std::string& path) {
    const auto written = insert(b, path);
    return written && !written->refusal;
  }

  // Rows another connection sees: only what was committed.
  std::string committed_files() { return query(db, "SELECT count(*) FROM files")[0][0]; }

  testing::TempDir dir;
  std::filesystem::path db = dir / "tandrel.sqlite";
  std::optional<Store> store;
  std::optional<ScanStatements> statements;
  std::int64_t scan_id = 0;
  std::shared_ptr<std::chrono::steady_clock::time_point> now =
      std::make_shared<std::chrono::steady_clock::time_point>();
  const std::chrono::milliseconds age = BatchLimits{}.age;
};


TEST_F(WriteBatchTest, CommitsOnceItHoldsItsRows) {
  WriteBatch b = batch(3);
  EXPECT_EQ(b.due(), std::nullopt);
  ASSERT_TRUE(row_in(b, "/a"));
  EXPECT_EQ(b.due(), *now + age);
  ASSERT_TRUE(row_in(b, "/b"));
  EXPECT_EQ(committed_files(), "0");
  // Hash updates and error rows count as rows written too.
  ASSERT_TRUE(b.set_file_hash(1, std::string(64, 'a')));
  EXPECT_EQ(committed_files(), "2");
  EXPECT_EQ(b.due(), std::nullopt);
  ASSERT_TRUE(row_in(b, "/c"));
  ASSERT_TRUE(b.insert_scan_error(scan_id, "/c", "unreadable"));
  EXPECT_EQ(committed_files(), "2");
  ASSERT_TRUE(b.commit());
  EXPECT_EQ(committed_files(), "3");
  EXPECT_EQ(query(db, "SELECT count(*) FROM scan_errors"), (Rows{{"1"}}));
  EXPECT_TRUE(b.commit());  // nothing open: nothing to do
}

TEST_F(WriteBatchTest, CommitsOnceItIsOldEnough) {
  WriteBatch b = batch();
  ASSERT_TRUE(row_in(b, "/a"));
  *now += age - 1ms;
  ASSERT_TRUE(b.commit_if_due());
  ASSERT_TRUE(row_in(b, "/b"));
  EXPECT_EQ(committed_files(), "0");
  *now += 1ms;
  // Either a write or the scan's check between writes commits an old batch.
  ASSERT_TRUE(row_in(b, "/c"));
  EXPECT_EQ(committed_files(), "3");
  ASSERT_TRUE(row_in(b, "/d"));
  *now += age;
  ASSERT_TRUE(b.commit_if_due());
  EXPECT_EQ(committed_files(), "4");
  EXPECT_EQ(b.due(), std::nullopt);
}

TEST_F(WriteBatchTest, CommitsOnceItsChangedPagesNoLongerFitTheCache) {
  // A cache of 64 pages; rows of long paths change a page every few rows. The clock stands still,
  // so only the pages can end a batch.
  ASSERT_EQ(sqlite3_exec(connection_of(*store), "PRAGMA cache_size=64", nullptr, nullptr, nullptr), SQLITE_OK);
  WriteBatch b = batch();
  const std::string long_name(600, 'n');
  std::vector<int> seen;  // committed rows another connection saw, after each insert
  for (int i = 0; i < 1500; ++i) {
    ASSERT_TRUE(row_in(b, "/" + std::to_string(i) + long_name));
    if (!statements->in_transaction()) seen.push_back(std::stoi(committed_files()));
  }
  // Several batches, each of far fewer rows than the cache holds pages' worth of them twice over.
  ASSERT_GE(seen.size(), 3u);
  int previous = 0;
  for (const int rows : seen) {
    EXPECT_LE(rows - previous, 2 * 64 * 4096 / 600) << "a batch outgrew the cache";
    previous = rows;
  }
  ASSERT_TRUE(b.commit());
  EXPECT_EQ(committed_files(), "1500");
}

TEST_F(WriteBatchTest, ARefusedRowIsUndoneAloneAndTheBatchGoesOn) {
  testing::exec(db, "CREATE TRIGGER refuse BEFORE INSERT ON files WHEN NEW.path = '/refused' "
                    "BEGIN SELECT RAISE(ABORT, 'row refused'); END;");
  WriteBatch b = batch();
  ASSERT_TRUE(row_in(b, "/a"));
  auto refused = insert(b, "/refused");
  ASSERT_TRUE(refused) << "the batch must survive a refused row";
  ASSERT_TRUE(refused->refusal);
  EXPECT_EQ(format_core_error(*refused->refusal), "row refused");
  ASSERT_TRUE(row_in(b, "/b"));
  ASSERT_TRUE(b.commit());
  EXPECT_EQ(query(db, "SELECT path FROM files ORDER BY id"), (Rows{{"/a"}, {"/b"}}));
}

TEST_F(WriteBatchTest, AFailureThatEndsTheTransactionEndsTheBatchWithItsError) {
  testing::exec(db, "CREATE TRIGGER undo BEFORE INSERT ON files WHEN NEW.path = '/undo' "
                    "BEGIN SELECT RAISE(ROLLBACK, 'all undone'); END;"
                    "CREATE TRIGGER undo_hash BEFORE UPDATE ON files WHEN NEW.blake3 = 'undo' "
                    "BEGIN SELECT RAISE(ROLLBACK, 'hash undone'); END;");
  WriteBatch b = batch(2);
  ASSERT_TRUE(row_in(b, "/a"));
  ASSERT_TRUE(row_in(b, "/b"));  // the batch is full: committed
  ASSERT_TRUE(row_in(b, "/c"));
  auto undone = insert(b, "/undo");
  ASSERT_FALSE(undone) << "rows the transaction took with it must not be counted as stored";
  EXPECT_EQ(format_core_error(undone.error()), "all undone");
  EXPECT_EQ(b.due(), std::nullopt);
  ASSERT_TRUE(b.commit());
  EXPECT_EQ(query(db, "SELECT path FROM files ORDER BY id"), (Rows{{"/a"}, {"/b"}}));

  // The next write opens a new batch; an undone hash update ends it the same way.
  ASSERT_TRUE(row_in(b, "/d"));
  auto hash = b.set_file_hash(1, "undo");
  ASSERT_FALSE(hash);
  EXPECT_EQ(format_core_error(hash.error()), "hash undone");
  EXPECT_EQ(b.due(), std::nullopt);
  EXPECT_EQ(sqlite3_get_autocommit(connection_of(*store)), 1);
  EXPECT_EQ(query(db, "SELECT path FROM files ORDER BY id"), (Rows{{"/a"}, {"/b"}}));
}

TEST_F(WriteBatchTest, AFailedErrorRowLeavesTheBatchForTheErrorEndToCommit) {
  testing::exec(db, "CREATE TRIGGER refuse BEFORE INSERT ON scan_errors BEGIN SELECT RAISE(ABORT, 'no'); END;");
  WriteBatch b = batch();
  ASSERT_TRUE(row_in(b, "/a"));
  EXPECT_FALSE(b.insert_scan_error(scan_id, "/a", "unreadable"));
  ASSERT_TRUE(b.due().has_value());
  ASSERT_TRUE(b.commit());
  EXPECT_EQ(committed_files(), "1");
}

}  // namespace
}  // namespace tandrel
