// The SQLite store: one connection, the schema and every statement the system runs.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tandrel/errors.hpp"

struct sqlite3;

namespace tandrel {

class Statement;

// The `status` of a `scans` row, stored as its text ("running", "ready", "failed", "previewed",
// "linking", "done").
enum class ScanStatus : std::uint8_t { running, ready, failed, previewed, linking, done };
// The `status` of a `link_ops` row, stored as its text ("success", "failed", "already_linked").
enum class LinkOpStatus : std::uint8_t { success, failed, already_linked };

std::string_view stored_text(ScanStatus status);
std::string_view stored_text(LinkOpStatus status);
// The status a stored text names; nullopt for a text that names none.
template <typename Status>
std::optional<Status> status_of_text(std::string_view text);
template <>
std::optional<ScanStatus> status_of_text<ScanStatus>(std::string_view text);
template <>
std::optional<LinkOpStatus> status_of_text<LinkOpStatus>(std::string_view text);

// Every table and index, each IF NOT EXISTS. The one index beside the tables' own holds a scan's
// rows in the order they were written: its keys (scan id, row id) arrive in ascending order while
// a scan writes, so each insert appends to it, and hashed_files reads a scan's rows through it in
// that order, page after page.
extern const char* const SCHEMA_SQL;
// What databases made by earlier builds hold and no query uses any more: indexes by size and by
// hash, whose keys arrived in random order and were rewritten page by page at every commit of a
// scan. open_store drops them after SCHEMA_SQL; the rows stay as they are.
extern const char* const RETIRED_SCHEMA_SQL;

// How long a statement waits for another connection's lock (open_store sets it).
inline constexpr std::chrono::milliseconds BUSY_TIMEOUT{5000};

// One open connection. Used by one thread only; closed when destroyed (errors ignored).
class Store {
 public:
  Store(Store&& other) noexcept;
  Store& operator=(Store&& other) noexcept;
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;
  ~Store();

 private:
  friend Result<Store> open_store(const std::filesystem::path& db_path);
  // The raw connection is the statement type's (sqlite_statement.hpp) and the store's own.
  friend sqlite3* connection_of(const Store& store);
  explicit Store(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
};

// Creates the parent folder, opens (creating) the file, sets the busy timeout and pragmas and
// runs SCHEMA_SQL, then RETIRED_SCHEMA_SQL.
Result<Store> open_store(const std::filesystem::path& db_path);

// One hashed row of `files`, fields in the column order of `hashed_files`.
struct FileRow {
  std::int64_t id = 0;
  std::string path;
  std::int64_t size = 0;
  std::optional<std::string> blake3;
  std::optional<std::string> volume_key;
  std::optional<std::string> file_index;
  std::int64_t mtime_secs = 0;
  bool operator==(const FileRow&) const = default;
};

struct ScanCounters {
  std::int64_t files_scanned = 0;
  std::int64_t files_hashed = 0;
  std::int64_t files_skipped = 0;
  std::int64_t bytes_scanned = 0;
  ScanStatus status = ScanStatus::running;
};

// The connection's last inserted row id.
std::int64_t last_insert_rowid(const Store& store);

// The statements, in the order a scan, its report and its link run use them. A status text that
// names no status reads as an error of the store. The rows of files, scan errors and link
// operations go in through the statements the scan and the link run keep (below).
Result<void> insert_scan_row(Store& store, std::string_view root_path, std::int64_t started_at);
Result<void> mark_scan_ready(Store& store, std::int64_t scan_id, std::int64_t finished_at, std::int64_t files_scanned,
                             std::int64_t files_hashed, std::int64_t files_skipped, std::int64_t bytes_scanned);
Result<void> mark_scan_failed(Store& store, std::int64_t scan_id, std::int64_t finished_at, std::string_view error);
// nullopt when the scan has no row.
Result<std::optional<ScanStatus>> scan_status(Store& store, std::int64_t scan_id);
// No row is the error "Query returned no rows".
Result<ScanCounters> scan_counters(Store& store, std::int64_t scan_id);
Result<void> set_scan_status(Store& store, std::int64_t scan_id, ScanStatus status);
// In row id order: the order the scan wrote them, and so, within one hash, the order every
// earlier build gave.
Result<std::vector<FileRow>> hashed_files(Store& store, std::int64_t scan_id);
// No row is the error "Query returned no rows".
Result<std::string> scan_root_path(Store& store, std::int64_t scan_id);
Result<std::vector<std::string>> scan_error_lines(Store& store, std::int64_t scan_id);
Result<void> delete_link_ops(Store& store, std::int64_t scan_id);

// Runs `write` again while it fails because another connection holds the database (busy or
// locked, also where SQLite gives up without waiting), until `patience` has passed since the
// first try; gives the last outcome. For a write that must not be lost, such as a scan's final
// status.
Result<void> retry_while_busy(Store& store, const std::function<Result<void>()>& write,
                              std::chrono::milliseconds patience = BUSY_TIMEOUT);

// Closes every scan still "running" as "failed" with error_text's text of ScanInterrupted and the
// finish time, each with a `scan_errors` row under its root path of that text; in one
// transaction, so no scan is closed without its row. Only for scans whose program has ended.
// Gives how many were closed.
Result<std::int64_t> close_interrupted_scans(Store& store, std::int64_t finished_at, const ErrorText& error_text);

// Sets a scan's own connection up for its transactions: a page cache of SCAN_CACHE_KIB, which is
// what one transaction may change before it must commit (see ScanStatements::spilled); statement
// journals in memory (a statement of many rows writes one); and WAL checkpoints only once the log
// holds CHECKPOINT_PAGES pages, so that a page the scan changes in several transactions reaches
// the database file fewer times. The log then holds at most about the cache and the checkpoint
// size together (a reader that keeps an old snapshot can hold a checkpoint back).
inline constexpr int SCAN_CACHE_KIB = 8192;
inline constexpr int CHECKPOINT_PAGES = 8192;
Result<void> set_up_for_scan(Store& store);
// Only the checkpoints of that: for a connection that commits many small rows one at a time, as
// the link run does.
Result<void> defer_checkpoints(Store& store);
// Copies what the write-ahead log holds into the database file, as far as readers allow,
// without waiting for them.
void checkpoint_passive(Store& store);

// One `files` row as a scan writes many at once; the texts are the caller's and are not copied.
// A row with a hash goes in hashed (blake3 set, hashed = 1); one without has blake3 NULL and
// hashed 0.
struct FileRowValues {
  std::string_view path;
  std::int64_t size = 0;
  std::optional<std::string_view> volume_key;
  std::optional<std::string_view> file_index;
  std::int64_t mtime_secs = 0;
  std::optional<std::string_view> blake3_hex;
};

// The statements a scan runs for every file, prepared once when the scan starts and finalised when
// it ends, and the transactions they write in. When to commit is the scan's choice; while a
// transaction is open, other connections read through WAL and a writer waits (busy timeout).
class ScanStatements {
 public:
  static Result<ScanStatements> prepare(Store& store);
  ScanStatements(ScanStatements&&) noexcept;
  ScanStatements& operator=(ScanStatements&&) = delete;
  ScanStatements(const ScanStatements&) = delete;
  ScanStatements& operator=(const ScanStatements&) = delete;
  ~ScanStatements();  // rolls back a transaction left open

  // Opens a transaction and takes the database's write lock (BEGIN IMMEDIATE).
  Result<void> begin();
  Result<void> commit();
  // Undoes the open transaction, if any; its own failure is of no further use and ignored.
  void rollback();
  // False once the transaction has ended, also when SQLite rolled it back by itself after an error.
  bool in_transaction() const;
  // Whether the open transaction has changed more pages than the page cache holds, so that SQLite
  // has begun to write them to the log before the commit (begin() starts the count afresh).
  bool spilled() const;

  // The file row gives its new row id. A file whose hash is known already goes in with it
  // (blake3 set, hashed = 1): the same row as one inserted without it and given it by
  // set_file_hash.
  Result<std::int64_t> insert_file_row(std::int64_t scan_id, std::string_view path, std::int64_t size,
                                       const std::optional<std::string>& volume_key,
                                       const std::optional<std::string>& file_index, std::int64_t mtime_secs,
                                       const std::optional<std::string>& blake3_hex = std::nullopt);
  // Up to MAX_ROWS_AT_ONCE rows with one statement, in order, which costs a row far less than a
  // statement of its own (SQLite starts and ends each statement, and its AUTOINCREMENT counter
  // with it, once). Gives the first row's id; the others follow it one by one, as they would in
  // one statement each. A failure undoes every row of the call.
  static constexpr std::size_t MAX_ROWS_AT_ONCE = 32;
  Result<std::int64_t> insert_file_rows(std::int64_t scan_id, std::span<const FileRowValues> rows);
  Result<void> insert_scan_error(std::int64_t scan_id, std::string_view path, std::string_view message);
  Result<void> set_file_hash(std::int64_t file_id, std::string_view blake3_hex);

 private:
  explicit ScanStatements(Store& store);
  Store* store_;
  std::unique_ptr<Statement> begin_, commit_, rollback_;
  std::unique_ptr<Statement> insert_file_row_, insert_hashed_file_row_, insert_scan_error_, set_file_hash_;
  // The statement of n rows at [n - 1], prepared when first needed.
  std::array<std::unique_ptr<Statement>, MAX_ROWS_AT_ONCE> insert_file_rows_;
};

// The statement a link run runs for each operation, prepared once for the run and finalised when
// it ends. No transaction is held open between rows: each row is its own commit, written after
// its swap, so a row never claims a swap that has not happened. A kill between a swap and its row
// leaves that swap without a row: the target is a second name of its survivor by then, so nothing
// is lost, but no row tells of it until a later run writes one.
class LinkOpStatement {
 public:
  static Result<LinkOpStatement> prepare(Store& store);
  LinkOpStatement(LinkOpStatement&&) noexcept;
  LinkOpStatement& operator=(LinkOpStatement&&) = delete;
  LinkOpStatement(const LinkOpStatement&) = delete;
  LinkOpStatement& operator=(const LinkOpStatement&) = delete;
  ~LinkOpStatement();

  Result<void> insert(std::int64_t scan_id, std::string_view group_hash, std::string_view canonical_path,
                      std::string_view target_path, LinkOpStatus status, const std::optional<std::string>& error,
                      std::int64_t bytes_reclaimed);

 private:
  LinkOpStatement();
  std::unique_ptr<Statement> insert_;
};

}  // namespace tandrel
