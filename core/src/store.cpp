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

// The statements a scan runs for every file, kept for the whole scan (ScanStatements).
constexpr std::string_view INSERT_FILE_ROW_SQL =
    "INSERT INTO files (scan_id, path, size, volume_key, file_index, mtime_secs)\n"
    "             VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
// A file whose hash the scan has already when the row goes in: the same row as INSERT_FILE_ROW_SQL
// followed by SET_FILE_HASH_SQL, written once.
constexpr std::string_view INSERT_HASHED_FILE_ROW_SQL =
    "INSERT INTO files (scan_id, path, size, volume_key, file_index, mtime_secs, blake3, hashed)\n"
    "             VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 1)";
constexpr std::string_view INSERT_SCAN_ERROR_SQL = "INSERT INTO scan_errors (scan_id, path, message) VALUES (?1, ?2, ?3)";
constexpr std::string_view SET_FILE_HASH_SQL = "UPDATE files SET blake3 = ?1, hashed = 1 WHERE id = ?2";
// The link run's row per operation (LinkOpStatement).
constexpr std::string_view INSERT_LINK_OP_SQL =
    "INSERT INTO link_ops (scan_id, group_hash, canonical_path, target_path, status, error, bytes_reclaimed)\n"
    "             VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";

constexpr std::pair<ScanStatus, std::string_view> SCAN_STATUS_TEXTS[] = {
    {ScanStatus::running, "running"},     {ScanStatus::ready, "ready"},     {ScanStatus::failed, "failed"},
    {ScanStatus::previewed, "previewed"}, {ScanStatus::linking, "linking"}, {ScanStatus::done, "done"},
};
constexpr std::pair<LinkOpStatus, std::string_view> LINK_OP_STATUS_TEXTS[] = {
    {LinkOpStatus::success, "success"},
    {LinkOpStatus::failed, "failed"},
    {LinkOpStatus::already_linked, "already_linked"},
};

template <typename Status, std::size_t N>
std::string_view text_in(const std::pair<Status, std::string_view> (&table)[N], Status status) {
  for (const auto& [named, text] : table) {
    if (named == status) return text;
  }
  return {};
}

template <typename Status, std::size_t N>
std::optional<Status> status_in(const std::pair<Status, std::string_view> (&table)[N], std::string_view text) {
  for (const auto& [status, named] : table) {
    if (named == text) return status;
  }
  return std::nullopt;
}

}  // namespace

std::string_view stored_text(ScanStatus status) { return text_in(SCAN_STATUS_TEXTS, status); }
std::string_view stored_text(LinkOpStatus status) { return text_in(LINK_OP_STATUS_TEXTS, status); }

template <>
std::optional<ScanStatus> status_of_text<ScanStatus>(std::string_view text) {
  return status_in(SCAN_STATUS_TEXTS, text);
}
template <>
std::optional<LinkOpStatus> status_of_text<LinkOpStatus>(std::string_view text) {
  return status_in(LINK_OP_STATUS_TEXTS, text);
}

sqlite3* connection_of(const Store& store) { return store.db_; }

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

std::int64_t last_insert_rowid(const Store& store) { return sqlite3_last_insert_rowid(connection_of(store)); }

Result<void> insert_scan_row(Store& store, std::string_view root_path, std::int64_t started_at) {
  return execute(store, "INSERT INTO scans (root_path, started_at, status) VALUES (?1, ?2, ?3)", root_path, started_at,
                 ScanStatus::running);
}

Result<void> mark_scan_ready(Store& store, std::int64_t scan_id, std::int64_t finished_at, std::int64_t files_scanned,
                             std::int64_t files_hashed, std::int64_t files_skipped, std::int64_t bytes_scanned) {
  return execute(store,
                 "UPDATE scans SET status = ?1, finished_at = ?2,\n"
                 "             files_scanned = ?3, files_hashed = ?4, files_skipped = ?5, bytes_scanned = ?6\n"
                 "             WHERE id = ?7",
                 ScanStatus::ready, finished_at, files_scanned, files_hashed, files_skipped, bytes_scanned, scan_id);
}

Result<void> mark_scan_failed(Store& store, std::int64_t scan_id, std::int64_t finished_at, std::string_view error) {
  return execute(store, "UPDATE scans SET status = ?1, finished_at = ?2, error = ?3 WHERE id = ?4", ScanStatus::failed,
                 finished_at, error, scan_id);
}

Result<std::optional<ScanStatus>> scan_status(Store& store, std::int64_t scan_id) {
  const auto row = TRY(query_row<ScanStatus>(store, "SELECT status FROM scans WHERE id = ?1", scan_id));
  if (!row) return std::optional<ScanStatus>();
  return std::optional<ScanStatus>(std::get<0>(*row));
}

Result<ScanCounters> scan_counters(Store& store, std::int64_t scan_id) {
  auto row = TRY((query_row<std::int64_t, std::int64_t, std::int64_t, std::int64_t, ScanStatus>(
      store, "SELECT files_scanned, files_hashed, files_skipped, bytes_scanned, status FROM scans WHERE id = ?1",
      scan_id)));
  if (!row) return std::unexpected(no_rows_error());
  const auto& [scanned, hashed, skipped, bytes, status] = *row;
  return ScanCounters{scanned, hashed, skipped, bytes, status};
}

Result<void> set_scan_status(Store& store, std::int64_t scan_id, ScanStatus status) {
  return execute(store, "UPDATE scans SET status = ?1 WHERE id = ?2", status, scan_id);
}

Result<std::vector<FileRow>> hashed_files(Store& store, std::int64_t scan_id) {
  std::vector<FileRow> rows;
  // Room for every row of the scan at once, counted from the index alone: a vector that grows
  // row by row moves each row several times.
  if (const auto count = TRY(query_row<std::int64_t>(store, "SELECT count(*) FROM files WHERE scan_id = ?1", scan_id))) {
    rows.reserve(static_cast<std::size_t>(std::get<0>(*count)));
  }
  auto st = TRY(Statement::prepare(store,
                                   "SELECT id, path, size, blake3, volume_key, file_index, mtime_secs\n"
                                   "             FROM files WHERE scan_id = ?1 AND hashed = 1 AND blake3 IS NOT NULL\n"
                                   "             ORDER BY id"));
  TRY(st.bind_all(scan_id));
  while (TRY(st.step())) {
    auto [id, path, size, blake3, volume_key, file_index, mtime_secs] =
        TRY((st.row<std::int64_t, std::string, std::int64_t, std::optional<std::string>, std::optional<std::string>,
                    std::optional<std::string>, std::int64_t>()));
    rows.push_back(FileRow{id, std::move(path), size, std::move(blake3), std::move(volume_key), std::move(file_index),
                           mtime_secs});
  }
  return rows;
}

Result<std::string> scan_root_path(Store& store, std::int64_t scan_id) {
  auto row = TRY(query_row<std::string>(store, "SELECT root_path FROM scans WHERE id = ?1", scan_id));
  if (!row) return std::unexpected(no_rows_error());
  return std::move(std::get<0>(*row));
}

Result<std::vector<std::string>> scan_error_lines(Store& store, std::int64_t scan_id) {
  auto st = TRY(Statement::prepare(store, "SELECT path || ': ' || message FROM scan_errors WHERE scan_id = ?1"));
  TRY(st.bind_all(scan_id));
  std::vector<std::string> lines;
  while (TRY(st.step())) lines.push_back(std::get<0>(TRY(st.row<std::string>())));
  return lines;
}

Result<void> delete_link_ops(Store& store, std::int64_t scan_id) {
  return execute(store, "DELETE FROM link_ops WHERE scan_id = ?1", scan_id);
}

Result<void> retry_while_busy(Store& store, const std::function<Result<void>()>& write,
                              std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    Result<void> outcome = write();
    if (outcome) return outcome;
    const int code = sqlite3_extended_errcode(connection_of(store)) & 0xff;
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
    TRY(execute(store,
                "INSERT INTO scan_errors (scan_id, path, message) SELECT id, root_path, ?1 FROM scans WHERE status = ?2",
                std::string_view(message), ScanStatus::running));
    TRY(execute(store, "UPDATE scans SET status = ?1, finished_at = ?2, error = ?3 WHERE status = ?4",
                ScanStatus::failed, finished_at, std::string_view(message), ScanStatus::running));
    return sqlite3_changes64(connection_of(store));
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
  (void)sqlite3_wal_checkpoint_v2(connection_of(store), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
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
  (void)sqlite3_db_status(connection_of(store), SQLITE_DBSTATUS_CACHE_SPILL, &current, &highwater, reset ? 1 : 0);
  return current;
}

}  // namespace

bool ScanStatements::in_transaction() const { return sqlite3_get_autocommit(connection_of(*store_)) == 0; }

Result<void> ScanStatements::begin() {
  (void)cache_spills(*store_, true);
  return begin_->run_with();
}

bool ScanStatements::spilled() const { return cache_spills(*store_, false) > 0; }

Result<void> ScanStatements::commit() { return commit_->run_with(); }

void ScanStatements::rollback() {
  if (rollback_ != nullptr && in_transaction()) (void)rollback_->run_with();
}

Result<std::int64_t> ScanStatements::insert_file_row(std::int64_t scan_id, std::string_view path, std::int64_t size,
                                                     const std::optional<std::string>& volume_key,
                                                     const std::optional<std::string>& file_index,
                                                     std::int64_t mtime_secs, const std::optional<std::string>& blake3_hex) {
  if (blake3_hex) {
    TRY(insert_hashed_file_row_->run_with(scan_id, path, size, volume_key, file_index, mtime_secs, *blake3_hex));
  } else {
    TRY(insert_file_row_->run_with(scan_id, path, size, volume_key, file_index, mtime_secs));
  }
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

}  // namespace

Result<std::int64_t> ScanStatements::insert_file_rows(std::int64_t scan_id, std::span<const FileRowValues> rows) {
  if (rows.empty() || rows.size() > MAX_ROWS_AT_ONCE) platform::fail_fast("store: a file row statement of no row or too many");
  std::unique_ptr<Statement>& kept = insert_file_rows_[rows.size() - 1];
  if (kept == nullptr) kept = std::make_unique<Statement>(TRY(Statement::prepare(*store_, insert_file_rows_sql(rows.size()))));
  Statement& st = *kept;
  // The scan id is ?1; each row has seven parameters of its own after it.
  Result<void> bound = st.bind(1, scan_id);
  for (std::size_t i = 0; bound && i < rows.size(); ++i) {
    const FileRowValues& row = rows[i];
    bound = st.bind_from(static_cast<int>(2 + 7 * i), row.path, row.size, row.volume_key, row.file_index,
                         row.mtime_secs, row.blake3_hex, std::int64_t{row.blake3_hex ? 1 : 0});
  }
  if (!bound) {
    st.reset();
    return std::unexpected(std::move(bound).error());
  }
  TRY(st.run_with());
  // Each row of the statement took the next id, as one statement per row would have.
  return last_insert_rowid(*store_) - static_cast<std::int64_t>(rows.size() - 1);
}

Result<void> ScanStatements::insert_scan_error(std::int64_t scan_id, std::string_view path, std::string_view message) {
  return insert_scan_error_->run_with(scan_id, path, message);
}

Result<void> ScanStatements::set_file_hash(std::int64_t file_id, std::string_view blake3_hex) {
  return set_file_hash_->run_with(blake3_hex, file_id);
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
                                     LinkOpStatus status, const std::optional<std::string>& error,
                                     std::int64_t bytes_reclaimed) {
  return insert_->run_with(scan_id, group_hash, canonical_path, target_path, status, error, bytes_reclaimed);
}

}  // namespace tandrel
