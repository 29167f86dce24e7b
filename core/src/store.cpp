#include "tandrel/store.hpp"

#include <sqlite3.h>

#include <chrono>
#include <mutex>

#include "tandrel/platform.hpp"
#include "sqlite_statement.hpp"

namespace tandrel {

const char* const SCHEMA_SQL =
    "CREATE TABLE IF NOT EXISTS scans (\n"
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "  root_path TEXT NOT NULL,\n"
    "  started_at INTEGER NOT NULL,\n"
    "  finished_at INTEGER,\n"
    "  status TEXT NOT NULL DEFAULT 'running',\n"
    "  files_scanned INTEGER NOT NULL DEFAULT 0,\n"
    "  files_hashed INTEGER NOT NULL DEFAULT 0,\n"
    "  files_skipped INTEGER NOT NULL DEFAULT 0,\n"
    "  bytes_scanned INTEGER NOT NULL DEFAULT 0,\n"
    "  error TEXT\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS files (\n"
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "  scan_id INTEGER NOT NULL REFERENCES scans(id) ON DELETE CASCADE,\n"
    "  path TEXT NOT NULL,\n"
    "  size INTEGER NOT NULL,\n"
    "  blake3 TEXT,\n"
    "  volume_key TEXT,\n"
    "  file_index TEXT,\n"
    "  mtime_secs INTEGER NOT NULL DEFAULT 0,\n"
    "  hashed INTEGER NOT NULL DEFAULT 0,\n"
    "  UNIQUE(scan_id, path)\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS idx_files_scan ON files(scan_id);\n"
    "CREATE TABLE IF NOT EXISTS scan_errors (\n"
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "  scan_id INTEGER NOT NULL REFERENCES scans(id) ON DELETE CASCADE,\n"
    "  path TEXT NOT NULL,\n"
    "  message TEXT NOT NULL\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS link_ops (\n"
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "  scan_id INTEGER NOT NULL REFERENCES scans(id) ON DELETE CASCADE,\n"
    "  group_hash TEXT NOT NULL,\n"
    "  canonical_path TEXT NOT NULL,\n"
    "  target_path TEXT NOT NULL,\n"
    "  status TEXT NOT NULL,\n"
    "  error TEXT,\n"
    "  bytes_reclaimed INTEGER NOT NULL DEFAULT 0\n"
    ");\n";

const char* const RETIRED_SCHEMA_SQL =
    "DROP INDEX IF EXISTS idx_files_scan_size;\n"
    "DROP INDEX IF EXISTS idx_files_scan_hash;\n";

namespace {

// The statements a scan runs for every file, shared by the one-call operations below and the
// statements a scan keeps (ScanStatements).
constexpr std::string_view INSERT_FILE_ROW_SQL =
    "INSERT INTO files (scan_id, path, size, volume_key, file_index, mtime_secs)\n"
    "             VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
// A file whose hash the scan has already when the row goes in: the same row as insert_file_row
// followed by set_file_hash, written once.
constexpr std::string_view INSERT_HASHED_FILE_ROW_SQL =
    "INSERT INTO files (scan_id, path, size, volume_key, file_index, mtime_secs, blake3, hashed)\n"
    "             VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 1)";
constexpr std::string_view INSERT_SCAN_ERROR_SQL = "INSERT INTO scan_errors (scan_id, path, message) VALUES (?1, ?2, ?3)";
constexpr std::string_view SET_FILE_HASH_SQL = "UPDATE files SET blake3 = ?1, hashed = 1 WHERE id = ?2";
// The link run's row per operation, shared by insert_link_op and the statement a run keeps.
constexpr std::string_view INSERT_LINK_OP_SQL =
    "INSERT INTO link_ops (scan_id, group_hash, canonical_path, target_path, status, error, bytes_reclaimed)\n"
    "             VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";

Result<void> bind_file_row(Statement& st, std::int64_t scan_id, std::string_view path, std::int64_t size,
                           const std::optional<std::string>& volume_key, const std::optional<std::string>& file_index,
                           std::int64_t mtime_secs) {
  TRY(st.bind(1, scan_id));
  TRY(st.bind(2, path));
  TRY(st.bind(3, size));
  TRY(st.bind(4, volume_key));
  TRY(st.bind(5, file_index));
  return st.bind(6, mtime_secs);
}

Result<void> bind_scan_error(Statement& st, std::int64_t scan_id, std::string_view path, std::string_view message) {
  TRY(st.bind(1, scan_id));
  TRY(st.bind(2, path));
  return st.bind(3, message);
}

Result<void> bind_file_hash(Statement& st, std::int64_t file_id, std::string_view blake3_hex) {
  TRY(st.bind(1, blake3_hex));
  return st.bind(2, file_id);
}

Result<void> bind_link_op(Statement& st, std::int64_t scan_id, std::string_view group_hash,
                          std::string_view canonical_path, std::string_view target_path, std::string_view status,
                          const std::optional<std::string>& error, std::int64_t bytes_reclaimed) {
  TRY(st.bind(1, scan_id));
  TRY(st.bind(2, group_hash));
  TRY(st.bind(3, canonical_path));
  TRY(st.bind(4, target_path));
  TRY(st.bind(5, status));
  TRY(st.bind(6, error));
  return st.bind(7, bytes_reclaimed);
}

}  // namespace

std::int64_t unix_seconds(std::chrono::system_clock::time_point time) {
  const auto since_epoch = time.time_since_epoch();
  if (since_epoch.count() < 0) return 0;
  return std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
}

Store::Store(Store&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }

Store& Store::operator=(Store&& other) noexcept {
  if (this != &other) {
    if (db_ != nullptr) sqlite3_close_v2(db_);
    db_ = other.db_;
    other.db_ = nullptr;
  }
  return *this;
}

Store::~Store() {
  if (db_ != nullptr) sqlite3_close_v2(db_);
}

Result<Store> open_store(const std::filesystem::path& db_path) {
  // No memory statistics: they take a process-wide lock on every allocation of every connection,
  // and nothing reads them. Only possible before SQLite's first use; after it, nothing changes.
  static std::once_flag statistics_off;
  std::call_once(statistics_off, [] { (void)sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
  if (db_path.has_parent_path()) {
    if (auto made = platform::create_directories(db_path.parent_path()); !made) return std::unexpected(IoError{made.error(), {}});
  }
  // The database lists every WeChat file path, so it is the user's alone; SQLite gives its log
  // and shared-memory files the database file's own rights. A failure is met by the open below.
  (void)platform::create_private_file(db_path);
  sqlite3* raw = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX |
                    SQLITE_OPEN_EXRESCODE;
  const int rc = sqlite3_open_v2(platform::narrow_path_text(db_path).c_str(), &raw, flags, nullptr);
  Store store(raw);  // closes the half-opened connection on every early return
  if (rc != SQLITE_OK) {
    std::string text = raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
    if ((rc & 0xff) == SQLITE_CANTOPEN) text += ": " + platform::display_text(db_path);
    return std::unexpected(SqliteError{std::move(text)});
  }
  if (const int busy = sqlite3_busy_timeout(raw, static_cast<int>(BUSY_TIMEOUT.count())); busy != SQLITE_OK) {
    return std::unexpected(sqlite_error(raw, busy));
  }
  TRY(execute_batch(store, "PRAGMA foreign_keys='ON'"));
  TRY(execute_batch(store, "PRAGMA journal_mode='WAL'"));
  // WAL keeps every commit atomic; NORMAL only spares the per-commit wait for the disk.
  TRY(execute_batch(store, "PRAGMA synchronous='NORMAL'"));
  TRY(execute_batch(store, SCHEMA_SQL));
  TRY(execute_batch(store, RETIRED_SCHEMA_SQL));
  return store;
}

std::int64_t last_insert_rowid(const Store& store) { return sqlite3_last_insert_rowid(store.handle()); }

Result<void> insert_scan_row(Store& store, std::string_view root_path, std::int64_t started_at) {
  auto st = TRY(Statement::prepare(store, "INSERT INTO scans (root_path, started_at, status) VALUES (?1, ?2, 'running')"));
  TRY(st.bind(1, root_path));
  TRY(st.bind(2, started_at));
  return st.run();
}

Result<void> insert_file_row(Store& store, std::int64_t scan_id, std::string_view path, std::int64_t size,
                             const std::optional<std::string>& volume_key,
                             const std::optional<std::string>& file_index, std::int64_t mtime_secs) {
  auto st = TRY(Statement::prepare(store, INSERT_FILE_ROW_SQL));
  TRY(bind_file_row(st, scan_id, path, size, volume_key, file_index, mtime_secs));
  return st.run();
}

Result<void> insert_scan_error(Store& store, std::int64_t scan_id, std::string_view path, std::string_view message) {
  auto st = TRY(Statement::prepare(store, INSERT_SCAN_ERROR_SQL));
  TRY(bind_scan_error(st, scan_id, path, message));
  return st.run();
}

Result<void> set_file_hash(Store& store, std::int64_t file_id, std::string_view blake3_hex) {
  auto st = TRY(Statement::prepare(store, SET_FILE_HASH_SQL));
  TRY(bind_file_hash(st, file_id, blake3_hex));
  return st.run();
}

Result<void> mark_scan_ready(Store& store, std::int64_t scan_id, std::int64_t finished_at, std::int64_t files_scanned,
                             std::int64_t files_hashed, std::int64_t files_skipped, std::int64_t bytes_scanned) {
  auto st = TRY(Statement::prepare(
      store,
      "UPDATE scans SET status = 'ready', finished_at = ?1,\n"
      "             files_scanned = ?2, files_hashed = ?3, files_skipped = ?4, bytes_scanned = ?5\n"
      "             WHERE id = ?6"));
  TRY(st.bind(1, finished_at));
  TRY(st.bind(2, files_scanned));
  TRY(st.bind(3, files_hashed));
  TRY(st.bind(4, files_skipped));
  TRY(st.bind(5, bytes_scanned));
  TRY(st.bind(6, scan_id));
  return st.run();
}

Result<void> mark_scan_failed(Store& store, std::int64_t scan_id, std::int64_t finished_at, std::string_view error) {
  auto st = TRY(Statement::prepare(store, "UPDATE scans SET status = 'failed', finished_at = ?1, error = ?2 WHERE id = ?3"));
  TRY(st.bind(1, finished_at));
  TRY(st.bind(2, error));
  TRY(st.bind(3, scan_id));
  return st.run();
}

Result<std::optional<std::string>> scan_status(Store& store, std::int64_t scan_id) {
  auto st = TRY(Statement::prepare(store, "SELECT status FROM scans WHERE id = ?1"));
  TRY(st.bind(1, scan_id));
  if (!TRY(st.step())) return std::optional<std::string>();
  return std::optional<std::string>(TRY(st.column_text(0)));
}

Result<ScanCounters> scan_counters(Store& store, std::int64_t scan_id) {
  auto st = TRY(Statement::prepare(
      store, "SELECT files_scanned, files_hashed, files_skipped, bytes_scanned, status FROM scans WHERE id = ?1"));
  TRY(st.bind(1, scan_id));
  if (!TRY(st.step())) return std::unexpected(no_rows_error());
  ScanCounters counters;
  counters.files_scanned = TRY(st.column_int64(0));
  counters.files_hashed = TRY(st.column_int64(1));
  counters.files_skipped = TRY(st.column_int64(2));
  counters.bytes_scanned = TRY(st.column_int64(3));
  counters.status = TRY(st.column_text(4));
  return counters;
}

Result<void> set_scan_status(Store& store, std::int64_t scan_id, std::string_view status) {
  auto st = TRY(Statement::prepare(store, "UPDATE scans SET status = ?1 WHERE id = ?2"));
  TRY(st.bind(1, status));
  TRY(st.bind(2, scan_id));
  return st.run();
}

Result<std::vector<FileRow>> hashed_files(Store& store, std::int64_t scan_id) {
  auto st = TRY(Statement::prepare(store,
                                   "SELECT id, path, size, blake3, volume_key, file_index, mtime_secs\n"
                                   "             FROM files WHERE scan_id = ?1 AND hashed = 1 AND blake3 IS NOT NULL\n"
                                   "             ORDER BY id"));
  TRY(st.bind(1, scan_id));
  std::vector<FileRow> rows;
  {
    // Room for every row of the scan at once, counted from the index alone: a vector that grows
    // row by row moves each row several times.
    auto count = TRY(Statement::prepare(store, "SELECT count(*) FROM files WHERE scan_id = ?1"));
    TRY(count.bind(1, scan_id));
    if (TRY(count.step())) rows.reserve(static_cast<std::size_t>(TRY(count.column_int64(0))));
  }
  while (TRY(st.step())) {
    FileRow row;
    row.id = TRY(st.column_int64(0));
    row.path = TRY(st.column_text(1));
    row.size = TRY(st.column_int64(2));
    row.blake3 = TRY(st.column_optional_text(3));
    row.volume_key = TRY(st.column_optional_text(4));
    row.file_index = TRY(st.column_optional_text(5));
    row.mtime_secs = TRY(st.column_int64(6));
    rows.push_back(std::move(row));
  }
  return rows;
}

Result<std::string> scan_root_path(Store& store, std::int64_t scan_id) {
  auto st = TRY(Statement::prepare(store, "SELECT root_path FROM scans WHERE id = ?1"));
  TRY(st.bind(1, scan_id));
  if (!TRY(st.step())) return std::unexpected(no_rows_error());
  return st.column_text(0);
}

Result<std::vector<std::string>> scan_error_lines(Store& store, std::int64_t scan_id) {
  auto st = TRY(Statement::prepare(store, "SELECT path || ': ' || message FROM scan_errors WHERE scan_id = ?1"));
  TRY(st.bind(1, scan_id));
  std::vector<std::string> lines;
  while (TRY(st.step())) lines.push_back(TRY(st.column_text(0)));
  return lines;
}

Result<void> delete_link_ops(Store& store, std::int64_t scan_id) {
  auto st = TRY(Statement::prepare(store, "DELETE FROM link_ops WHERE scan_id = ?1"));
  TRY(st.bind(1, scan_id));
  return st.run();
}

Result<void> insert_link_op(Store& store, std::int64_t scan_id, std::string_view group_hash,
                            std::string_view canonical_path, std::string_view target_path, std::string_view status,
                            const std::optional<std::string>& error, std::int64_t bytes_reclaimed) {
  auto st = TRY(Statement::prepare(store, INSERT_LINK_OP_SQL));
  TRY(bind_link_op(st, scan_id, group_hash, canonical_path, target_path, status, error, bytes_reclaimed));
  return st.run();
}

Result<void> retry_while_busy(Store& store, const std::function<Result<void>()>& write,
                              std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    Result<void> outcome = write();
    if (outcome) return outcome;
    const int code = sqlite3_extended_errcode(store.handle()) & 0xff;
    if ((code != SQLITE_BUSY && code != SQLITE_LOCKED) || std::chrono::steady_clock::now() >= deadline) {
      return outcome;
    }
    sqlite3_sleep(10);
  }
}

Result<std::int64_t> close_interrupted_scans(Store& store, std::int64_t finished_at, const ErrorText& error_text) {
  const std::string message = error_text(error_kind::ScanInterrupted{});
  TRY(execute_batch(store, "BEGIN IMMEDIATE"));
  auto closed = [&]() -> Result<std::int64_t> {
    auto errors = TRY(Statement::prepare(
        store, "INSERT INTO scan_errors (scan_id, path, message) SELECT id, root_path, ?1 FROM scans WHERE status = 'running'"));
    TRY(errors.bind(1, std::string_view(message)));
    TRY(errors.run());
    auto scans = TRY(Statement::prepare(
        store, "UPDATE scans SET status = 'failed', finished_at = ?1, error = ?2 WHERE status = 'running'"));
    TRY(scans.bind(1, finished_at));
    TRY(scans.bind(2, std::string_view(message)));
    TRY(scans.run());
    return sqlite3_changes64(store.handle());
  }();
  if (closed) {
    if (auto committed = execute_batch(store, "COMMIT"); !committed) closed = std::unexpected(committed.error());
  }
  if (!closed) (void)execute_batch(store, "ROLLBACK");  // nothing of it stays
  return closed;
}

// ---- the scan's connection --------------------------------------------------------------------

Result<void> set_up_for_scan(Store& store) {
  TRY(execute_batch(store, ("PRAGMA cache_size=-" + std::to_string(SCAN_CACHE_KIB)).c_str()));
  // A statement of many rows keeps the pages it changes in a statement journal, to undo it alone;
  // in memory, not in a temporary file written page by page.
  TRY(execute_batch(store, "PRAGMA temp_store=MEMORY"));
  return defer_checkpoints(store);
}

Result<void> defer_checkpoints(Store& store) {
  return execute_batch(store, ("PRAGMA wal_autocheckpoint=" + std::to_string(CHECKPOINT_PAGES)).c_str());
}

void checkpoint_passive(Store& store) {
  (void)sqlite3_wal_checkpoint_v2(store.handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
}

// ---- the statements a scan keeps ------------------------------------------------------------

Result<ScanStatements> ScanStatements::prepare(Store& store) {
  ScanStatements kept(store);
  const auto keep = [&](std::string_view sql) -> Result<std::unique_ptr<Statement>> {
    return std::make_unique<Statement>(TRY(Statement::prepare(store, sql)));
  };
  // IMMEDIATE takes the write lock at the start, so no write inside the batch waits for it.
  kept.begin_ = TRY(keep("BEGIN IMMEDIATE"));
  kept.commit_ = TRY(keep("COMMIT"));
  kept.rollback_ = TRY(keep("ROLLBACK"));
  kept.insert_file_row_ = TRY(keep(INSERT_FILE_ROW_SQL));
  kept.insert_hashed_file_row_ = TRY(keep(INSERT_HASHED_FILE_ROW_SQL));
  kept.insert_scan_error_ = TRY(keep(INSERT_SCAN_ERROR_SQL));
  kept.set_file_hash_ = TRY(keep(SET_FILE_HASH_SQL));
  return kept;
}

ScanStatements::ScanStatements(Store& store) : store_(&store) {}
ScanStatements::ScanStatements(ScanStatements&&) noexcept = default;

ScanStatements::~ScanStatements() {
  // A batch is never left open by the scan; should one be, it is undone rather than kept.
  rollback();
}

namespace {

// Pages the connection has written to the log before their transaction's commit, because its
// page cache was full of changed pages; counted afresh from a reset.
int cache_spills(const Store& store, bool reset) {
  int current = 0;
  int highwater = 0;
  (void)sqlite3_db_status(store.handle(), SQLITE_DBSTATUS_CACHE_SPILL, &current, &highwater, reset ? 1 : 0);
  return current;
}

// Runs a kept statement once and leaves it reset, so it holds no lock between runs.
Result<void> run_kept(Statement& st) {
  Result<void> ran = st.run();
  st.reset();
  return ran;
}

}  // namespace

bool ScanStatements::in_transaction() const { return sqlite3_get_autocommit(store_->handle()) == 0; }

Result<void> ScanStatements::begin() {
  (void)cache_spills(*store_, true);
  return run_kept(*begin_);
}

bool ScanStatements::spilled() const { return cache_spills(*store_, false) > 0; }

Result<void> ScanStatements::commit() { return run_kept(*commit_); }

void ScanStatements::rollback() {
  if (rollback_ != nullptr && in_transaction()) (void)run_kept(*rollback_);
}

Result<std::int64_t> ScanStatements::insert_file_row(std::int64_t scan_id, std::string_view path, std::int64_t size,
                                                     const std::optional<std::string>& volume_key,
                                                     const std::optional<std::string>& file_index,
                                                     std::int64_t mtime_secs, const std::optional<std::string>& blake3_hex) {
  Statement& st = blake3_hex ? *insert_hashed_file_row_ : *insert_file_row_;
  TRY(bind_file_row(st, scan_id, path, size, volume_key, file_index, mtime_secs));
  if (blake3_hex) TRY(st.bind(7, std::string_view(*blake3_hex)));
  TRY(run_kept(st));
  return last_insert_rowid(*store_);
}

namespace {

// The statement of `count` rows: the scan id, ?1, is shared; each row has seven parameters of its own.
std::string insert_file_rows_sql(std::size_t count) {
  std::string sql = "INSERT INTO files (scan_id, path, size, volume_key, file_index, mtime_secs, blake3, hashed)\n"
                    "             VALUES ";
  for (std::size_t row = 0; row < count; ++row) {
    const std::size_t first = 2 + 7 * row;
    if (row != 0) sql += ", ";
    sql += "(?1";
    for (std::size_t k = 0; k < 7; ++k) sql += ", ?" + std::to_string(first + k);
    sql += ')';
  }
  return sql;
}

Result<void> bind_optional(Statement& st, int index, const std::optional<std::string_view>& text) {
  if (text) return st.bind(index, *text);
  return st.bind(index, std::optional<std::string>());
}

}  // namespace

Result<std::int64_t> ScanStatements::insert_file_rows(std::int64_t scan_id, std::span<const FileRowValues> rows) {
  if (rows.empty() || rows.size() > MAX_ROWS_AT_ONCE) platform::fail_fast("store: a file row statement of no row or too many");
  std::unique_ptr<Statement>& kept = insert_file_rows_[rows.size() - 1];
  if (kept == nullptr) kept = std::make_unique<Statement>(TRY(Statement::prepare(*store_, insert_file_rows_sql(rows.size()))));
  Statement& st = *kept;
  TRY(st.bind(1, scan_id));
  int index = 2;
  for (const FileRowValues& row : rows) {
    TRY(st.bind(index++, row.path));
    TRY(st.bind(index++, row.size));
    TRY(bind_optional(st, index++, row.volume_key));
    TRY(bind_optional(st, index++, row.file_index));
    TRY(st.bind(index++, row.mtime_secs));
    TRY(bind_optional(st, index++, row.blake3_hex));
    TRY(st.bind(index++, std::int64_t{row.blake3_hex ? 1 : 0}));
  }
  TRY(run_kept(st));
  // Each row of the statement took the next id, as one statement per row would have.
  return last_insert_rowid(*store_) - static_cast<std::int64_t>(rows.size() - 1);
}

Result<void> ScanStatements::insert_scan_error(std::int64_t scan_id, std::string_view path, std::string_view message) {
  TRY(bind_scan_error(*insert_scan_error_, scan_id, path, message));
  return run_kept(*insert_scan_error_);
}

Result<void> ScanStatements::set_file_hash(std::int64_t file_id, std::string_view blake3_hex) {
  TRY(bind_file_hash(*set_file_hash_, file_id, blake3_hex));
  return run_kept(*set_file_hash_);
}

// ---- the statement a link run keeps ----------------------------------------------------------

Result<LinkOpStatement> LinkOpStatement::prepare(Store& store) {
  LinkOpStatement kept;
  kept.insert_ = std::make_unique<Statement>(TRY(Statement::prepare(store, INSERT_LINK_OP_SQL)));
  return kept;
}

LinkOpStatement::LinkOpStatement() = default;
LinkOpStatement::LinkOpStatement(LinkOpStatement&&) noexcept = default;
LinkOpStatement::~LinkOpStatement() = default;

Result<void> LinkOpStatement::insert(std::int64_t scan_id, std::string_view group_hash,
                                     std::string_view canonical_path, std::string_view target_path,
                                     std::string_view status, const std::optional<std::string>& error,
                                     std::int64_t bytes_reclaimed) {
  TRY(bind_link_op(*insert_, scan_id, group_hash, canonical_path, target_path, status, error, bytes_reclaimed));
  return run_kept(*insert_);
}

}  // namespace tandrel
