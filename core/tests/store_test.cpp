#include "tandrel/store.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include <cerrno>

#include "sqlite_statement.hpp"
#include "tandrel/page_contract.hpp"
#include "test_support.hpp"

namespace tandrel {
namespace {

using testing::query;
using testing::TempDir;
using Rows = std::vector<std::vector<std::string>>;

class StoreTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::filesystem::path db = dir / "data" / "nested" / "tandrel.sqlite";

  Store open() {
    auto store = open_store(db);
    EXPECT_TRUE(store.has_value()) << format_core_error(store.error());
    return std::move(store).value();
  }

  std::int64_t new_scan(Store& store, std::string_view root = "/root") {
    EXPECT_TRUE(insert_scan_row(store, root, 1700000000).has_value());
    return last_insert_rowid(store);
  }

  // The statements every file row, hash and scan error goes in with, outside a transaction.
  static ScanStatements kept_statements(Store& store) {
    auto kept = ScanStatements::prepare(store);
    EXPECT_TRUE(kept) << format_core_error(kept.error());
    return std::move(kept).value();
  }
  static LinkOpStatement link_op_statement(Store& store) {
    auto kept = LinkOpStatement::prepare(store);
    EXPECT_TRUE(kept) << format_core_error(kept.error());
    return std::move(kept).value();
  }
};

TEST_F(StoreTest, CreatesFolderSchemaAndPragmas) {
  {
    Store store = open();
    (void)store;
  }
  ASSERT_TRUE(std::filesystem::exists(db));
  const Rows objects = query(db, "SELECT type, name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY name");
  EXPECT_EQ(objects, (Rows{{"table", "files"},
                           {"index", "idx_files_scan"},
                           {"table", "link_ops"},
                           {"table", "scan_errors"},
                           {"table", "scans"}}));
  EXPECT_EQ(query(db, "PRAGMA journal_mode"), (Rows{{"wal"}}));
  const Rows columns = query(db, "SELECT name, type, \"notnull\", dflt_value FROM pragma_table_info('files')");
  EXPECT_EQ(columns, (Rows{{"id", "INTEGER", "0", "NULL"},
                           {"scan_id", "INTEGER", "1", "NULL"},
                           {"path", "TEXT", "1", "NULL"},
                           {"size", "INTEGER", "1", "NULL"},
                           {"blake3", "TEXT", "0", "NULL"},
                           {"volume_key", "TEXT", "0", "NULL"},
                           {"file_index", "TEXT", "0", "NULL"},
                           {"mtime_secs", "INTEGER", "1", "0"},
                           {"hashed", "INTEGER", "1", "0"}}));
}

TEST_F(StoreTest, ForeignKeysAreOnForEveryConnection) {
  Store store = open();
  auto files = kept_statements(store);
  // A child row whose scan has no row is refused.
  auto bad = files.insert_file_row(999, "/x", 1, std::nullopt, std::nullopt, 0);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(format_core_error(bad.error()), "FOREIGN KEY constraint failed");
}

TEST_F(StoreTest, ReopenKeepsSchemaAndRows) {
  {
    Store store = open();
    const auto scan = new_scan(store, "/first");
    auto files = kept_statements(store);
    ASSERT_TRUE(files.insert_file_row(scan, "/first/a", 5, std::string("0000ABCD"), std::string("00000000000000FF"), 12)
                    .has_value());
  }
  {
    Store store = open();
    const auto scan = new_scan(store, "/second");
    EXPECT_EQ(scan, 2);
  }
  EXPECT_EQ(query(db, "SELECT id, root_path, started_at, finished_at, status, files_scanned, error FROM scans"),
            (Rows{{"1", "/first", "1700000000", "NULL", "running", "0", "NULL"},
                  {"2", "/second", "1700000000", "NULL", "running", "0", "NULL"}}));
  EXPECT_EQ(query(db, "SELECT scan_id, path, size, blake3, volume_key, file_index, mtime_secs, hashed FROM files"),
            (Rows{{"1", "/first/a", "5", "NULL", "0000ABCD", "00000000000000FF", "12", "0"}}));
}

TEST_F(StoreTest, MissingRowBehaviours) {
  Store store = open();
  auto status = scan_status(store, 42);
  ASSERT_TRUE(status.has_value());
  EXPECT_FALSE(status->has_value());

  auto root = scan_root_path(store, 42);
  ASSERT_FALSE(root.has_value());
  EXPECT_EQ(to_command_error(root.error()), (CommandError{"generic", "Query returned no rows"}));

  auto counters = scan_counters(store, 42);
  ASSERT_FALSE(counters.has_value());
  EXPECT_EQ(format_core_error(counters.error()), "Query returned no rows");

  EXPECT_TRUE(set_scan_status(store, 42, ScanStatus::done).has_value());
  EXPECT_TRUE(delete_link_ops(store, 42).has_value());
  EXPECT_EQ(query(db, "SELECT count(*) FROM scans"), (Rows{{"0"}}));
}

TEST_F(StoreTest, UniquePathPerScan) {
  Store store = open();
  auto files = kept_statements(store);
  const auto a = new_scan(store);
  const auto b = new_scan(store);
  ASSERT_TRUE(files.insert_file_row(a, "/same", 1, std::nullopt, std::nullopt, 0).has_value());
  auto again = files.insert_file_row(a, "/same", 1, std::nullopt, std::nullopt, 0);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(format_core_error(again.error()), "UNIQUE constraint failed: files.scan_id, files.path");
  EXPECT_TRUE(files.insert_file_row(b, "/same", 1, std::nullopt, std::nullopt, 0).has_value());
  EXPECT_EQ(query(db, "SELECT scan_id, path FROM files ORDER BY id"), (Rows{{"1", "/same"}, {"2", "/same"}}));
}

TEST_F(StoreTest, HashedFilesKeepsOnlyHashedRowsWithAHash) {
  Store store = open();
  auto files = kept_statements(store);
  const auto scan = new_scan(store);
  const auto other = new_scan(store);
  ASSERT_TRUE(files.insert_file_row(scan, "/a", 10, std::string("00000001"), std::string("0000000000000001"), 7).has_value());
  const auto a = last_insert_rowid(store);
  ASSERT_TRUE(files.insert_file_row(scan, "/b", 10, std::nullopt, std::nullopt, 0).has_value());
  const auto b = last_insert_rowid(store);
  ASSERT_TRUE(files.insert_file_row(scan, "/unhashed", 10, std::nullopt, std::nullopt, 0).has_value());
  ASSERT_TRUE(files.insert_file_row(other, "/a", 10, std::nullopt, std::nullopt, 0).has_value());
  const auto other_a = last_insert_rowid(store);
  ASSERT_TRUE(files.set_file_hash(a, std::string(64, 'a')).has_value());
  ASSERT_TRUE(files.set_file_hash(b, std::string(64, 'b')).has_value());
  ASSERT_TRUE(files.set_file_hash(other_a, std::string(64, 'c')).has_value());
  // hashed = 1 without a hash, and a hash with hashed = 0: both left out.
  testing::exec(db, "INSERT INTO files (scan_id, path, size, hashed) VALUES (1, '/flag-only', 10, 1);"
                    "INSERT INTO files (scan_id, path, size, blake3, hashed) VALUES (1, '/hash-only', 10, 'ff', 0);");

  auto rows = hashed_files(store, scan);
  ASSERT_TRUE(rows.has_value());
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0], (FileRow{a, "/a", 10, std::string(64, 'a'), std::string("00000001"),
                                 std::string("0000000000000001"), 7}));
  EXPECT_EQ((*rows)[1], (FileRow{b, "/b", 10, std::string(64, 'b'), std::nullopt, std::nullopt, 0}));
}

TEST_F(StoreTest, HashedFilesComeInRowOrder) {
  Store store = open();
  auto files = kept_statements(store);
  const auto scan = new_scan(store);
  // Hashes that sort the other way round, and two rows of one hash apart.
  const std::string hashes[] = {std::string(64, 'f'), std::string(64, 'c'), std::string(64, 'a'), std::string(64, 'f')};
  std::vector<std::int64_t> ids;
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(files.insert_file_row(scan, "/" + std::to_string(i), 10, std::nullopt, std::nullopt, 0));
    ids.push_back(last_insert_rowid(store));
  }
  for (int i = 3; i >= 0; --i) ASSERT_TRUE(files.set_file_hash(ids[i], hashes[i]));
  auto rows = hashed_files(store, scan);
  ASSERT_TRUE(rows) << format_core_error(rows.error());
  std::vector<std::int64_t> order;
  for (const FileRow& row : *rows) order.push_back(row.id);
  EXPECT_EQ(order, ids);
}

// What the build before this one made: two more indexes, by size and by hash.
constexpr const char* EARLIER_SCHEMA_SQL =
    "CREATE TABLE IF NOT EXISTS scans (id INTEGER PRIMARY KEY AUTOINCREMENT, root_path TEXT NOT NULL, "
    "started_at INTEGER NOT NULL, finished_at INTEGER, status TEXT NOT NULL DEFAULT 'running', "
    "files_scanned INTEGER NOT NULL DEFAULT 0, files_hashed INTEGER NOT NULL DEFAULT 0, "
    "files_skipped INTEGER NOT NULL DEFAULT 0, bytes_scanned INTEGER NOT NULL DEFAULT 0, error TEXT);"
    "CREATE TABLE IF NOT EXISTS files (id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "scan_id INTEGER NOT NULL REFERENCES scans(id) ON DELETE CASCADE, path TEXT NOT NULL, size INTEGER NOT NULL, "
    "blake3 TEXT, volume_key TEXT, file_index TEXT, mtime_secs INTEGER NOT NULL DEFAULT 0, "
    "hashed INTEGER NOT NULL DEFAULT 0, UNIQUE(scan_id, path));"
    "CREATE INDEX IF NOT EXISTS idx_files_scan_size ON files(scan_id, size);"
    "CREATE INDEX IF NOT EXISTS idx_files_scan_hash ON files(scan_id, blake3);"
    "CREATE TABLE IF NOT EXISTS scan_errors (id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "scan_id INTEGER NOT NULL REFERENCES scans(id) ON DELETE CASCADE, path TEXT NOT NULL, message TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS link_ops (id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "scan_id INTEGER NOT NULL REFERENCES scans(id) ON DELETE CASCADE, group_hash TEXT NOT NULL, "
    "canonical_path TEXT NOT NULL, target_path TEXT NOT NULL, status TEXT NOT NULL, error TEXT, "
    "bytes_reclaimed INTEGER NOT NULL DEFAULT 0);"
    "PRAGMA journal_mode='WAL';";

TEST_F(StoreTest, ADatabaseOfTheEarlierSchemaOpensWithItsRowsAndLosesTheUnusedIndexes) {
  std::filesystem::create_directories(db.parent_path());
  testing::exec(db, EARLIER_SCHEMA_SQL);
  testing::exec(db,
                "INSERT INTO scans (root_path, started_at, status, finished_at, files_scanned, files_hashed) "
                "VALUES ('/old', 1700000000, 'done', 1700000100, 3, 2);"
                "INSERT INTO files (scan_id, path, size, blake3, volume_key, file_index, mtime_secs, hashed) VALUES "
                "(1, '/old/b', 7, '" + std::string(64, 'b') + "', '0000ABCD', '0000000000000002', 5, 1),"
                "(1, '/old/a', 7, '" + std::string(64, 'a') + "', NULL, NULL, 0, 1),"
                "(1, '/old/c', 9, NULL, '0000ABCD', '0000000000000003', 6, 0);"
                "INSERT INTO scan_errors (scan_id, path, message) VALUES (1, '/old/x', 'unreadable');"
                "INSERT INTO link_ops (scan_id, group_hash, canonical_path, target_path, status, bytes_reclaimed) "
                "VALUES (1, 'h', '/old/a', '/old/b', 'success', 7);");
  const auto everything = [&] {
    Rows all;
    for (const char* table : {"scans", "files", "scan_errors", "link_ops", "sqlite_sequence"}) {
      for (auto& row : query(db, std::string("SELECT * FROM ") + table + " ORDER BY rowid")) {
        row.insert(row.begin(), table);
        all.push_back(std::move(row));
      }
    }
    return all;
  };
  const auto indexes = [&] { return query(db, "SELECT name FROM sqlite_master WHERE type = 'index' ORDER BY name"); };
  const Rows before = everything();
  ASSERT_EQ(before.size(), 1u + 3u + 1u + 1u + 4u);

  {
    Store store = open();
    auto rows = hashed_files(store, 1);
    ASSERT_TRUE(rows) << format_core_error(rows.error());
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ((*rows)[0].path, "/old/b");
    EXPECT_EQ((*rows)[1].path, "/old/a");
  }
  EXPECT_EQ(indexes(), (Rows{{"idx_files_scan"}, {"sqlite_autoindex_files_1"}}));
  EXPECT_EQ(query(db, "PRAGMA integrity_check"), (Rows{{"ok"}}));
  EXPECT_EQ(everything(), before);

  // Opened again it changes nothing more, and a new scan goes on from the earlier ids.
  {
    Store again = open();
    EXPECT_EQ(new_scan(again), 2);
  }
  EXPECT_EQ(indexes(), (Rows{{"idx_files_scan"}, {"sqlite_autoindex_files_1"}}));
}

TEST_F(StoreTest, ScanLifecycleStatements) {
  Store store = open();
  const auto scan = new_scan(store, "/w");
  ASSERT_TRUE(mark_scan_ready(store, scan, 1700000100, 3, 2, 1, 300).has_value());
  auto counters = scan_counters(store, scan);
  ASSERT_TRUE(counters.has_value());
  EXPECT_EQ(counters->files_scanned, 3);
  EXPECT_EQ(counters->files_hashed, 2);
  EXPECT_EQ(counters->files_skipped, 1);
  EXPECT_EQ(counters->bytes_scanned, 300);
  EXPECT_EQ(counters->status, ScanStatus::ready);
  ASSERT_TRUE(set_scan_status(store, scan, ScanStatus::previewed).has_value());
  EXPECT_EQ(scan_status(store, scan).value(), std::optional<ScanStatus>(ScanStatus::previewed));

  const auto failed = new_scan(store, "/f");
  ASSERT_TRUE(mark_scan_failed(store, failed, 1700000200, "boom").has_value());
  EXPECT_EQ(query(db, "SELECT id, status, finished_at, error, files_scanned FROM scans ORDER BY id"),
            (Rows{{"1", "previewed", "1700000100", "NULL", "3"}, {"2", "failed", "1700000200", "boom", "0"}}));
  auto root = scan_root_path(store, failed);
  ASSERT_TRUE(root.has_value());
  EXPECT_EQ(*root, "/f");
}

TEST_F(StoreTest, StatusesAreStoredAsTheirTextsAndReadBack) {
  Store store = open();
  const auto scan = new_scan(store);
  const std::pair<ScanStatus, const char*> scan_texts[] = {
      {ScanStatus::running, "running"},     {ScanStatus::ready, "ready"},     {ScanStatus::failed, "failed"},
      {ScanStatus::previewed, "previewed"}, {ScanStatus::linking, "linking"}, {ScanStatus::done, "done"},
  };
  for (const auto& [status, text] : scan_texts) {
    ASSERT_TRUE(set_scan_status(store, scan, status));
    EXPECT_EQ(query(db, "SELECT status FROM scans"), (Rows{{text}}));
    EXPECT_EQ(scan_status(store, scan).value(), std::optional<ScanStatus>(status)) << text;
    EXPECT_EQ(scan_counters(store, scan).value().status, status) << text;
  }
  auto link_ops = link_op_statement(store);
  const std::pair<LinkOpStatus, const char*> link_texts[] = {
      {LinkOpStatus::success, "success"}, {LinkOpStatus::failed, "failed"}, {LinkOpStatus::already_linked, "already_linked"}};
  for (const auto& [status, text] : link_texts) {
    ASSERT_TRUE(link_ops.insert(scan, "h", "/c", "/t", status, std::nullopt, 0));
    EXPECT_EQ(status_of_text<LinkOpStatus>(text), std::optional<LinkOpStatus>(status));
  }
  EXPECT_EQ(query(db, "SELECT status FROM link_ops ORDER BY id"), (Rows{{"success"}, {"failed"}, {"already_linked"}}));

  // A text no build writes is an error of the store, not a status.
  testing::exec(db, "UPDATE scans SET status = 'paused'");
  const auto unknown = scan_status(store, scan);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(format_core_error(unknown.error()), "Invalid status text \"paused\" at index: 0, name: status");
  EXPECT_FALSE(scan_counters(store, scan));
  EXPECT_EQ(status_of_text<ScanStatus>("Ready"), std::nullopt);
}

TEST_F(StoreTest, ScanCountersRefusesAColumnOfTheWrongType) {
  Store store = open();
  const auto scan = new_scan(store);
  testing::exec(db, "UPDATE scans SET files_hashed = 'many' WHERE id = 1");
  auto counters = scan_counters(store, scan);
  ASSERT_FALSE(counters.has_value());
  EXPECT_EQ(to_command_error(counters.error()).code, "generic");
}

TEST_F(StoreTest, ErrorLinesAndLinkOps) {
  Store store = open();
  auto files = kept_statements(store);
  auto link_ops = link_op_statement(store);
  const auto scan = new_scan(store);
  ASSERT_TRUE(files.insert_scan_error(scan, "/r/a.jpg", "No such file (os error 2)").has_value());
  ASSERT_TRUE(files.insert_scan_error(scan, "/r", "IO error").has_value());
  EXPECT_EQ(scan_error_lines(store, scan).value(),
            (std::vector<std::string>{"/r/a.jpg: No such file (os error 2)", "/r: IO error"}));

  ASSERT_TRUE(link_ops.insert(scan, "h", "/c", "/t1", LinkOpStatus::success, std::nullopt, 99).has_value());
  ASSERT_TRUE(link_ops.insert(scan, "h", "/c", "/t2", LinkOpStatus::failed, std::string("bad"), 0).has_value());
  EXPECT_EQ(query(db, "SELECT scan_id, group_hash, canonical_path, target_path, status, error, bytes_reclaimed FROM link_ops"),
            (Rows{{"1", "h", "/c", "/t1", "success", "NULL", "99"}, {"1", "h", "/c", "/t2", "failed", "bad", "0"}}));
  ASSERT_TRUE(delete_link_ops(store, scan).has_value());
  EXPECT_EQ(query(db, "SELECT count(*) FROM link_ops"), (Rows{{"0"}}));
}

TEST_F(StoreTest, EmptyTextsAreStoredAsTextNotNull) {
  Store store = open();
  auto files = kept_statements(store);
  auto link_ops = link_op_statement(store);
  const auto scan = new_scan(store);
  // A default view points nowhere; it is still the empty text.
  ASSERT_TRUE(files.insert_scan_error(scan, std::string_view{}, std::string_view{}).has_value());
  ASSERT_TRUE(link_ops.insert(scan, std::string_view{}, "", std::string_view{}, LinkOpStatus::failed, std::string(), 0)
                  .has_value());
  EXPECT_EQ(query(db, "SELECT typeof(path), path, typeof(message) FROM scan_errors"), (Rows{{"text", "", "text"}}));
  EXPECT_EQ(query(db, "SELECT typeof(group_hash), typeof(canonical_path), typeof(target_path), typeof(error) "
                      "FROM link_ops"),
            (Rows{{"text", "text", "text", "text"}}));
}

TEST_F(StoreTest, RefusedHashesAndErrorRowsAreDatabaseErrors) {
  Store store = open();
  const auto scan = new_scan(store);
  auto files = kept_statements(store);
  const auto id = files.insert_file_row(scan, "/a.jpg", 3, std::nullopt, std::nullopt, 0);
  ASSERT_TRUE(id) << format_core_error(id.error());
  testing::exec(db, "CREATE TRIGGER refuse_hash BEFORE UPDATE ON files BEGIN SELECT RAISE(ABORT, 'no hashes'); END;");
  const auto hashed = files.set_file_hash(*id, std::string(64, 'a'));
  ASSERT_FALSE(hashed);
  EXPECT_TRUE(hashed.error().is<error_kind::Sqlite>());
  EXPECT_EQ(format_core_error(hashed.error()), "no hashes");
  EXPECT_EQ(query(db, "SELECT hashed, blake3 FROM files"), (Rows{{"0", "NULL"}}));

  // The error row of an unreadable file cannot be written for a scan that has no row.
  const auto orphan = files.insert_scan_error(scan + 100, "/missing.jpg", "gone");
  ASSERT_FALSE(orphan);
  EXPECT_TRUE(orphan.error().is<error_kind::Sqlite>());
  EXPECT_EQ(query(db, "SELECT count(*) FROM scan_errors"), (Rows{{"0"}}));
}

// Statements the connection holds unfinalised.
int open_statements(const Store& store) {
  int count = 0;
  for (sqlite3_stmt* st = sqlite3_next_stmt(connection_of(store), nullptr); st != nullptr;
       st = sqlite3_next_stmt(connection_of(store), st)) {
    ++count;
  }
  return count;
}

TEST_F(StoreTest, ScanStatementsWriteInTheirTransactionAndAreFinalisedWithIt) {
  Store store = open();
  const auto scan = new_scan(store);
  ASSERT_EQ(open_statements(store), 0);
  {
    auto kept = ScanStatements::prepare(store);
    ASSERT_TRUE(kept) << format_core_error(kept.error());
    EXPECT_EQ(open_statements(store), 7);  // begin, commit, rollback and the four writes
    EXPECT_FALSE(kept->in_transaction());

    ASSERT_TRUE(kept->begin());
    EXPECT_TRUE(kept->in_transaction());
    std::vector<std::int64_t> ids;
    for (int i = 0; i < 3; ++i) {
      auto id = kept->insert_file_row(scan, "/f" + std::to_string(i), 10 + i, std::string("0000ABCD"), std::nullopt, i);
      ASSERT_TRUE(id) << format_core_error(id.error());
      ids.push_back(*id);
    }
    ASSERT_TRUE(kept->set_file_hash(ids[1], std::string(64, 'e')));
    ASSERT_TRUE(kept->insert_scan_error(scan, "/f2", "unreadable"));
    // Nothing is visible to another connection before the commit.
    EXPECT_EQ(query(db, "SELECT count(*) FROM files"), (Rows{{"0"}}));
    ASSERT_TRUE(kept->commit());
    EXPECT_FALSE(kept->in_transaction());
    EXPECT_EQ(query(db, "SELECT id, path, size, volume_key, file_index, mtime_secs, hashed, blake3 IS NOT NULL "
                        "FROM files ORDER BY id"),
              (Rows{{std::to_string(ids[0]), "/f0", "10", "0000ABCD", "NULL", "0", "0", "0"},
                    {std::to_string(ids[1]), "/f1", "11", "0000ABCD", "NULL", "1", "1", "1"},
                    {std::to_string(ids[2]), "/f2", "12", "0000ABCD", "NULL", "2", "0", "0"}}));
    EXPECT_EQ(query(db, "SELECT path, message FROM scan_errors"), (Rows{{"/f2", "unreadable"}}));

    // A row refused by a constraint undoes that row only; the transaction stays.
    ASSERT_TRUE(kept->begin());
    ASSERT_TRUE(kept->insert_file_row(scan, "/g", 1, std::nullopt, std::nullopt, 0));
    auto again = kept->insert_file_row(scan, "/g", 1, std::nullopt, std::nullopt, 0);
    ASSERT_FALSE(again);
    EXPECT_EQ(format_core_error(again.error()), "UNIQUE constraint failed: files.scan_id, files.path");
    EXPECT_TRUE(kept->in_transaction());
    kept->rollback();
    EXPECT_FALSE(kept->in_transaction());
    kept->rollback();  // nothing open: nothing happens
    EXPECT_EQ(query(db, "SELECT count(*) FROM files WHERE path = '/g'"), (Rows{{"0"}}));

    // Left open when the statements go: rolled back.
    ASSERT_TRUE(kept->begin());
    ASSERT_TRUE(kept->insert_file_row(scan, "/h", 1, std::nullopt, std::nullopt, 0));
  }
  EXPECT_EQ(open_statements(store), 0);
  EXPECT_EQ(sqlite3_get_autocommit(connection_of(store)), 1);
  EXPECT_EQ(query(db, "SELECT count(*) FROM files"), (Rows{{"3"}}));
}

TEST_F(StoreTest, FileRowsAtOnceAreTheRowsOfOneStatementEach) {
  Store store = open();
  const auto scan = new_scan(store);
  const std::string hash(64, 'd');
  const std::string volume = "0000ABCD";
  const std::string index = "00000000000000FF";
  auto kept = ScanStatements::prepare(store);
  ASSERT_TRUE(kept) << format_core_error(kept.error());
  ASSERT_TRUE(kept->begin());
  ASSERT_TRUE(kept->insert_file_row(scan, "/before", 1, std::nullopt, std::nullopt, 0));
  const char* const names[] = {"/a", "/b", "/c", "/d", "/e"};
  std::vector<FileRowValues> rows;
  for (int i = 0; i < 5; ++i) {
    FileRowValues& row = rows.emplace_back();
    row.path = names[i];
    row.size = 10 + i;
    row.mtime_secs = i;
    if (i % 2 == 0) row.blake3_hex = hash;
    if (i != 3) {
      row.volume_key = volume;
      row.file_index = index;
    }
  }
  auto first = kept->insert_file_rows(scan, rows);
  ASSERT_TRUE(first) << format_core_error(first.error());
  EXPECT_EQ(*first, 2);
  // All 32 at once, after them.
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < ScanStatements::MAX_ROWS_AT_ONCE; ++i) paths.push_back("/many" + std::to_string(i));
  std::vector<FileRowValues> many;
  for (const auto& path : paths) many.push_back(FileRowValues{path, 1, std::nullopt, std::nullopt, 0, std::nullopt});
  EXPECT_EQ(kept->insert_file_rows(scan, many).value(), 7);
  ASSERT_TRUE(kept->commit());

  // What one statement per row leaves, typeof included: a row without a hash has the defaults.
  EXPECT_EQ(query(db, "SELECT id, path, size, volume_key, file_index, mtime_secs, typeof(blake3), hashed, typeof(hashed) "
                      "FROM files WHERE id <= 6 ORDER BY id"),
            (Rows{{"1", "/before", "1", "NULL", "NULL", "0", "null", "0", "integer"},
                  {"2", "/a", "10", "0000ABCD", "00000000000000FF", "0", "text", "1", "integer"},
                  {"3", "/b", "11", "0000ABCD", "00000000000000FF", "1", "null", "0", "integer"},
                  {"4", "/c", "12", "0000ABCD", "00000000000000FF", "2", "text", "1", "integer"},
                  {"5", "/d", "13", "NULL", "NULL", "3", "null", "0", "integer"},
                  {"6", "/e", "14", "0000ABCD", "00000000000000FF", "4", "text", "1", "integer"}}));
  EXPECT_EQ(query(db, "SELECT count(*), min(id), max(id) FROM files WHERE path LIKE '/many%'"),
            (Rows{{"32", "7", "38"}}));

  // A refused row takes the statement's other rows with it, and nothing else; the ids they would
  // have had are not used up.
  ASSERT_TRUE(kept->begin());
  std::vector<FileRowValues> refused = {FileRowValues{"/new", 1, std::nullopt, std::nullopt, 0, std::nullopt},
                                        FileRowValues{"/a", 1, std::nullopt, std::nullopt, 0, std::nullopt}};
  auto again = kept->insert_file_rows(scan, refused);
  ASSERT_FALSE(again);
  EXPECT_EQ(format_core_error(again.error()), "UNIQUE constraint failed: files.scan_id, files.path");
  EXPECT_TRUE(kept->in_transaction());
  EXPECT_EQ(kept->insert_file_row(scan, "/after", 1, std::nullopt, std::nullopt, 0).value(), 39);
  ASSERT_TRUE(kept->commit());
  EXPECT_EQ(query(db, "SELECT count(*) FROM files WHERE path = '/new'"), (Rows{{"0"}}));
}

TEST_F(StoreTest, ScanStatementsTellWhenSqliteEndedTheTransaction) {
  Store store = open();
  const auto scan = new_scan(store);
  // RAISE(ROLLBACK) ends the whole transaction, as a full disk or an I/O error may.
  testing::exec(db, "CREATE TRIGGER undo BEFORE INSERT ON files WHEN NEW.path = '/undo' "
                    "BEGIN SELECT RAISE(ROLLBACK, 'all undone'); END;");
  auto kept = ScanStatements::prepare(store);
  ASSERT_TRUE(kept);
  ASSERT_TRUE(kept->begin());
  ASSERT_TRUE(kept->insert_file_row(scan, "/kept-until-undone", 1, std::nullopt, std::nullopt, 0));
  auto undone = kept->insert_file_row(scan, "/undo", 1, std::nullopt, std::nullopt, 0);
  ASSERT_FALSE(undone);
  EXPECT_EQ(format_core_error(undone.error()), "all undone");
  EXPECT_FALSE(kept->in_transaction());
  kept->rollback();
  EXPECT_EQ(query(db, "SELECT count(*) FROM files"), (Rows{{"0"}}));
}

TEST_F(StoreTest, ScanConnectionSettings) {
  Store store = open();
  ASSERT_TRUE(set_up_for_scan(store));
  const auto pragma = [&](const char* sql) {
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(connection_of(store), sql, -1, &st, nullptr), SQLITE_OK);
    std::int64_t value = 0;
    if (sqlite3_step(st) == SQLITE_ROW) value = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return value;
  };
  EXPECT_EQ(pragma("PRAGMA cache_size"), -SCAN_CACHE_KIB);
  EXPECT_EQ(pragma("PRAGMA temp_store"), 2);  // memory
  EXPECT_EQ(pragma("PRAGMA wal_autocheckpoint"), CHECKPOINT_PAGES);

  // A passive checkpoint moves what the log holds into the database file. The schema, the scan
  // and the row are in the log so far: the log is far below the checkpoint size.
  const auto scan = new_scan(store);
  ASSERT_TRUE(kept_statements(store).insert_file_row(scan, "/x", 1, std::nullopt, std::nullopt, 0));
  const auto before = std::filesystem::file_size(db);
  checkpoint_passive(store);
  EXPECT_GT(std::filesystem::file_size(db), before);
  EXPECT_EQ(query(db, "SELECT path FROM files"), (Rows{{"/x"}}));
}

TEST(UnixSecondsTest, TruncatesAndClampsBefore1970) {
  using namespace std::chrono;
  const struct {
    system_clock::time_point time;
    std::int64_t expected;
  } cases[] = {
      {system_clock::time_point{}, 0},
      {system_clock::time_point{seconds(1700000000) + milliseconds(999)}, 1700000000},
      {system_clock::time_point{-seconds(1)}, 0},
      {system_clock::time_point{-milliseconds(1)}, 0},
      {system_clock::time_point{-hours(24 * 365 * 50)}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(unix_seconds(c.time), c.expected);
}

TEST(OpenStoreTest, ParentThatIsAFileGivesAnIoError) {
  TempDir dir;
  testing::write_file(dir / "plain", "x");
  auto store = open_store(dir / "plain" / "db" / "tandrel.sqlite");
  ASSERT_FALSE(store.has_value());
  EXPECT_TRUE(store.error().is<error_kind::Io>());
#ifdef _WIN32
  constexpr int NOT_A_FOLDER = 183;  // ERROR_ALREADY_EXISTS: a file holds the folder's name
#else
  constexpr int NOT_A_FOLDER = ENOTDIR;
#endif
  EXPECT_TRUE(format_core_error(store.error()).ends_with("(os error " + std::to_string(NOT_A_FOLDER) + ")"))
      << format_core_error(store.error());
}

TEST(OpenStoreTest, CantOpenNamesThePath) {
  TempDir dir;
  const auto folder = dir / "a-folder";
  testing::make_dirs(folder);
  auto store = open_store(folder);  // a folder is no database file
  ASSERT_FALSE(store.has_value());
  EXPECT_TRUE(store.error().is<error_kind::Sqlite>());
  EXPECT_EQ(format_core_error(store.error()), "unable to open database file: " + folder.string());

  // The path in the message is display text, so the message stays valid UTF-8.
  TANDREL_POSIX_ONLY("names that are bytes rather than text");
  const auto odd = dir / "bad\xFFname";
  testing::make_dirs(odd);
  auto refused = open_store(odd);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(format_core_error(refused.error()),
            "unable to open database file: " + dir.path().string() + "/bad\xEF\xBF\xBDname");
}

TEST(OpenStoreTest, FolderThatCannotBeCreatedIsAnAccessDeniedIoError) {
  TANDREL_RUN_UNPRIVILEGED();
  TempDir dir;
  testing::make_dirs(dir / "read-only");
  std::filesystem::permissions(dir / "read-only", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  auto store = open_store(dir / "read-only" / "data" / "tandrel.sqlite");
  ASSERT_FALSE(store.has_value());
  ASSERT_TRUE(store.error().is<error_kind::Io>());
  const CommandError answer = to_command_error(store.error());
  EXPECT_EQ(answer.code, "permission");
  EXPECT_EQ(answer.message, "Permission denied (os error 13)");
  EXPECT_FALSE(std::filesystem::exists(dir / "read-only" / "data"));
}

}  // namespace
}  // namespace tandrel
