// A prepared statement, finalised on every path: most live for one operation; the scan keeps its
// few for the whole scan and resets them between runs.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tandrel/errors.hpp"
#include "tandrel/store.hpp"

namespace tandrel {

// SQLite's message for a failed call on an open connection; the code's description when the
// connection has none.
SqliteError sqlite_error(sqlite3* db, int rc);
// A query that must give one row gave none.
SqliteError no_rows_error();
// Runs every statement of `sql` (no parameters, rows ignored).
Result<void> execute_batch(Store& store, const char* sql);

class Statement {
 public:
  static Result<Statement> prepare(Store& store, std::string_view sql);
  Statement(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement& operator=(Statement&&) = delete;
  ~Statement();

  Result<void> bind(int index, std::int64_t value);
  // A text is not copied: it must stay as it is until the statement is reset or finalised.
  Result<void> bind(int index, std::string_view value);
  Result<void> bind(int index, const std::optional<std::string>& value);  // NULL when absent

  // true: a row is ready; false: done.
  Result<bool> step();
  // Steps to the end, ignoring rows.
  Result<void> run();
  // Makes the statement ready to be bound and run again; every parameter is NULL again.
  void reset();

  Result<std::int64_t> column_int64(int index);
  Result<std::string> column_text(int index);
  Result<std::optional<std::string>> column_optional_text(int index);

 private:
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  SqliteError column_type_error(int index) const;
  sqlite3* db_;
  sqlite3_stmt* stmt_;
};

}  // namespace tandrel
