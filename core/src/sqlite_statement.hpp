// A prepared statement, finalised on every path, with typed binds and reads: most live for one
// operation; the scan and the link run keep theirs for the whole run and reset them between runs.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "tandrel/errors.hpp"
#include "tandrel/store.hpp"

namespace tandrel {

// The store's connection, for the statement type and the store's own code alone.
sqlite3* connection_of(const Store& store);

// SQLite's message for a failed call on an open connection; the code's description when the
// connection has none.
SqliteError sqlite_error(sqlite3* db, int rc);
// A query that must give one row gave none.
SqliteError no_rows_error();
// Runs every statement of `sql` (no parameters, rows ignored).
Result<void> execute_batch(Store& store, const char* sql);

namespace statement_detail {
template <typename T>
struct is_optional : std::false_type {};
template <typename T>
struct is_optional<std::optional<T>> : std::true_type {};
}  // namespace statement_detail

class Statement {
 public:
  static Result<Statement> prepare(Store& store, std::string_view sql);
  Statement(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement& operator=(Statement&&) = delete;
  ~Statement();

  // Binds one value to ?index: an integer; a text, which is not copied (it must stay as it is until
  // the statement is reset or finalised); a status, as its stored text; NULL for an empty optional.
  template <typename T>
  Result<void> bind(int index, const T& value);
  // Binds the values to ?first, ?first + 1, … in order, up to the first failure.
  template <typename... Values>
  Result<void> bind_from(int first, const Values&... values);
  // Binds the values to ?1, ?2, … in order.
  template <typename... Values>
  Result<void> bind_all(const Values&... values) {
    return bind_from(1, values...);
  }

  // true: a row is ready; false: done.
  Result<bool> step();
  // Steps to the end, ignoring rows.
  Result<void> run();
  // Binds the values, runs to the end and resets, so that a kept statement holds no lock and no
  // caller's text between runs.
  template <typename... Values>
  Result<void> run_with(const Values&... values);
  // Makes the statement ready to be bound and run again; every parameter is NULL again.
  void reset();

  // The column of the current row as a T: std::int64_t, std::string, a status (from its stored
  // text), or an optional of one (empty for NULL). Another type of value in the column is an error
  // that names the column.
  template <typename T>
  Result<T> column(int index);
  // The current row's first columns, in order.
  template <typename... Columns>
  Result<std::tuple<Columns...>> row() {
    return read_row<Columns...>(std::index_sequence_for<Columns...>{});
  }

 private:
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  Result<void> bind_int64(int index, std::int64_t value);
  Result<void> bind_text(int index, std::string_view value);
  Result<void> bind_null(int index);
  Result<std::int64_t> column_int64(int index);
  Result<std::string> column_text(int index);
  SqliteError column_type_error(int index) const;
  SqliteError column_text_error(int index, std::string_view text) const;  // a text that names no status
  template <typename... Columns, std::size_t... I>
  Result<std::tuple<Columns...>> read_row(std::index_sequence<I...>);
  sqlite3* db_;
  sqlite3_stmt* stmt_;
};

// Runs `sql` once with `values` bound to ?1, ?2, …
template <typename... Values>
Result<void> execute(Store& store, std::string_view sql, const Values&... values) {
  auto st = TRY(Statement::prepare(store, sql));
  TRY(st.bind_all(values...));
  return st.run();
}

// The first row's columns of `sql` run with `values`; nullopt when it gives no row.
template <typename... Columns, typename... Values>
Result<std::optional<std::tuple<Columns...>>> query_row(Store& store, std::string_view sql, const Values&... values) {
  auto st = TRY(Statement::prepare(store, sql));
  TRY(st.bind_all(values...));
  if (!TRY(st.step())) return std::optional<std::tuple<Columns...>>();
  return std::optional<std::tuple<Columns...>>(TRY(st.row<Columns...>()));
}

// ---- the templates --------------------------------------------------------------------------

template <typename T>
Result<void> Statement::bind(int index, const T& value) {
  if constexpr (std::is_same_v<T, std::nullopt_t>) {
    return bind_null(index);
  } else if constexpr (statement_detail::is_optional<T>::value) {
    if (!value) return bind_null(index);
    return bind(index, *value);
  } else if constexpr (std::is_enum_v<T>) {
    return bind_text(index, stored_text(value));
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return bind_text(index, value);
  } else {
    static_assert(std::is_integral_v<T>, "a statement binds integers, texts and statuses");
    return bind_int64(index, static_cast<std::int64_t>(value));
  }
}

template <typename... Values>
Result<void> Statement::bind_from(int first, const Values&... values) {
  int index = first;
  Result<void> bound;
  (void)((bound = bind(index++, values)) && ...);
  return bound;
}

template <typename... Values>
Result<void> Statement::run_with(const Values&... values) {
  Result<void> ran = bind_all(values...);
  if (ran) ran = run();
  reset();
  return ran;
}

template <typename T>
Result<T> Statement::column(int index) {
  if constexpr (statement_detail::is_optional<T>::value) {
    if (sqlite3_column_type(stmt_, index) == SQLITE_NULL) return T();
    return T(TRY(column<typename T::value_type>(index)));
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return column_int64(index);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return column_text(index);
  } else {
    static_assert(std::is_enum_v<T>, "a statement reads integers, texts and statuses");
    const std::string text = TRY(column_text(index));
    const std::optional<T> status = status_of_text<T>(text);
    if (!status) return std::unexpected(column_text_error(index, text));
    return *status;
  }
}

template <typename... Columns, std::size_t... I>
Result<std::tuple<Columns...>> Statement::read_row(std::index_sequence<I...>) {
  std::tuple<Columns...> row;
  Result<void> read;
  // Column by column, up to the first failure.
  (void)((read = [&]() -> Result<void> {
            std::get<I>(row) = TRY(column<Columns>(static_cast<int>(I)));
            return {};
          }()) &&
         ...);
  if (!read) return std::unexpected(std::move(read).error());
  return row;
}

}  // namespace tandrel
