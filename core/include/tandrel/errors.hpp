// The engine's one error type. Its texts and page codes are the command layer's (page_contract).
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "tandrel/platform.hpp"

namespace tandrel {

// An operating-system I/O error, carried unchanged.
struct IoError {
  int os_code = 0;             // the system's error code; 0 when the error carries none
  std::string text;            // "<system text> (os error N)", or a short description without a code
  bool access_denied = false;  // the system counts the code as access denied
};

// The I/O error of a failed system call: the system's message for its code.
IoError io_error(const platform::Error& error);

// A database error: SQLite's own text.
struct SqliteError {
  std::string text;
};

// The kinds of engine error; a CoreError holds one of them.
namespace error_kind {
struct Message { std::string text; };
struct Io { IoError error; };
struct Sqlite { SqliteError error; };
struct NotWeChat { std::string path; };
struct PreviewNotReady {};
struct ConfirmFirst {};
struct Busy {};
struct PermissionDenied { std::string path; };
struct FileLocked { std::string path; };
struct PathNotFound { std::string path; };
}  // namespace error_kind

struct CoreError {
  using Kind = std::variant<error_kind::Message, error_kind::Io, error_kind::Sqlite, error_kind::NotWeChat,
                            error_kind::PreviewNotReady, error_kind::ConfirmFirst, error_kind::Busy,
                            error_kind::PermissionDenied, error_kind::FileLocked, error_kind::PathNotFound>;
  Kind kind;

  template <typename K>
    requires std::is_constructible_v<Kind, K&&>
  CoreError(K&& k) : kind(std::forward<K>(k)) {}  // NOLINT: implicit from any kind
  CoreError(IoError e) : kind(error_kind::Io{std::move(e)}) {}
  CoreError(SqliteError e) : kind(error_kind::Sqlite{std::move(e)}) {}

  template <typename K>
  bool is() const { return std::holds_alternative<K>(kind); }
};

template <typename T>
using Result = std::expected<T, CoreError>;

// The text an error is recorded with where the engine writes it down (a scan's error rows, a
// failed scan's error); the command layer gives its own (format_core_error).
using ErrorText = std::function<std::string(const CoreError& error)>;

}  // namespace tandrel

// Propagates the error of a Result, else yields its value:
//   auto store = TRY(open_store(path));
#define TRY(expr)                                                          \
  __extension__({                                                          \
    auto&& tandrel_try_result_ = (expr);                                   \
    if (!tandrel_try_result_) return std::unexpected(std::move(tandrel_try_result_).error()); \
    std::move(tandrel_try_result_).value();                                \
  })
