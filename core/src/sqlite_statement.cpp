#include "sqlite_statement.hpp"

namespace tandrel {

SqliteError sqlite_error(sqlite3* db, int rc) {
  const char* message = db != nullptr ? sqlite3_errmsg(db) : nullptr;
  if (message == nullptr || *message == '\0') message = sqlite3_errstr(rc);
  return SqliteError{message};
}

SqliteError no_rows_error() { return SqliteError{"Query returned no rows"}; }

Result<void> execute_batch(Store& store, const char* sql) {
  // sqlite3_exec steps every statement of the batch and discards returned rows.
  const int rc = sqlite3_exec(connection_of(store), sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return std::unexpected(sqlite_error(connection_of(store), rc));
  return {};
}

Result<Statement> Statement::prepare(Store& store, std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  const int rc =
      sqlite3_prepare_v3(connection_of(store), sql.data(), static_cast<int>(sql.size()), 0, &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return std::unexpected(sqlite_error(connection_of(store), rc));
  }
  return Statement(connection_of(store), stmt);
}

Statement::Statement(Statement&& other) noexcept : db_(other.db_), stmt_(other.stmt_) { other.stmt_ = nullptr; }

Statement::~Statement() { sqlite3_finalize(stmt_); }

Result<void> Statement::bind_int64(int index, std::int64_t value) {
  if (const int rc = sqlite3_bind_int64(stmt_, index, value); rc != SQLITE_OK) {
    return std::unexpected(sqlite_error(db_, rc));
  }
  return {};
}

Result<void> Statement::bind_text(int index, std::string_view value) {
  // SQLite binds NULL for a null pointer, and an empty view may have one; an empty text is still text.
  const char* text = value.data() != nullptr ? value.data() : "";
  // Not copied: every text is bound for a run that follows at once (see the header).
  if (const int rc = sqlite3_bind_text64(stmt_, index, text, value.size(), SQLITE_STATIC, SQLITE_UTF8);
      rc != SQLITE_OK) {
    return std::unexpected(sqlite_error(db_, rc));
  }
  return {};
}

Result<void> Statement::bind_null(int index) {
  if (const int rc = sqlite3_bind_null(stmt_, index); rc != SQLITE_OK) return std::unexpected(sqlite_error(db_, rc));
  return {};
}

Result<bool> Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return std::unexpected(sqlite_error(db_, rc));
}

Result<void> Statement::run() {
  while (TRY(step())) {
  }
  return {};
}

void Statement::reset() {
  // Gives the last step's error again, which that step has reported already.
  (void)sqlite3_reset(stmt_);
  // The bound texts belong to the caller of the run that just ended.
  (void)sqlite3_clear_bindings(stmt_);
}

static const char* type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
  }
}

SqliteError Statement::column_type_error(int index) const {
  const char* name = sqlite3_column_name(stmt_, index);
  return SqliteError{std::string("Invalid column type ") + type_name(sqlite3_column_type(stmt_, index)) +
                     " at index: " + std::to_string(index) + ", name: " + (name ? name : "")};
}

SqliteError Statement::column_text_error(int index, std::string_view text) const {
  const char* name = sqlite3_column_name(stmt_, index);
  return SqliteError{"Invalid status text \"" + std::string(text) + "\" at index: " + std::to_string(index) +
                     ", name: " + (name ? name : "")};
}

Result<std::int64_t> Statement::column_int64(int index) {
  if (sqlite3_column_type(stmt_, index) != SQLITE_INTEGER) return std::unexpected(column_type_error(index));
  return sqlite3_column_int64(stmt_, index);
}

Result<std::string> Statement::column_text(int index) {
  if (sqlite3_column_type(stmt_, index) != SQLITE_TEXT) return std::unexpected(column_type_error(index));
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
  return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index)));
}

}  // namespace tandrel
