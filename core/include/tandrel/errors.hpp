// The engine's one error type: kinds that carry their data and no text. Their texts and page
// codes are the command layer's (page_contract).
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "tandrel/platform.hpp"

namespace tandrel {

// A failed open or read of a file, carried unchanged: the platform's error (a system error, or a
// refusal of a file that is no regular file or lies behind a link) and the file's display text
// where the caller knows it.
struct IoError {
  platform::Error error;
  std::string path;
};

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
// A failed file call on `path` that is none of the kinds above.
struct OsFailure { std::string path; platform::Error error; };
// What a link run leaves alone, each with the path concerned: a file that no longer is what the
// scan or this run's own reading found; something other than our own link at the backup name; a
// name surrogate on the way from the scan root; a path under none of the scan's roots; a file
// other than the one the scan recorded there; a path that names no regular file.
struct FileChanged { std::string path; };
struct BackupInUse { std::string path; };
struct LinkInPath { std::string path; };
struct OutsideRoots { std::string path; };
struct NotRecordedFile { std::string path; };
struct NotRegularFile { std::string path; };
// A folder of the scan's walk that could not be read (its path empty when the listing broke off).
struct WalkFailure { std::string path; platform::Error error; };
// A file whose path is not valid text: the scan leaves it out.
struct UnrepresentablePath {};
// A scan left "running" by a program that ended: closed at the next start.
struct ScanInterrupted {};
}  // namespace error_kind

struct CoreError {
  using Kind = std::variant<error_kind::Message, error_kind::Io, error_kind::Sqlite, error_kind::NotWeChat,
                            error_kind::PreviewNotReady, error_kind::ConfirmFirst, error_kind::Busy,
                            error_kind::PermissionDenied, error_kind::FileLocked, error_kind::PathNotFound,
                            error_kind::OsFailure, error_kind::FileChanged, error_kind::BackupInUse,
                            error_kind::LinkInPath, error_kind::OutsideRoots, error_kind::NotRecordedFile,
                            error_kind::NotRegularFile, error_kind::WalkFailure, error_kind::UnrepresentablePath,
                            error_kind::ScanInterrupted>;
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
// failed or interrupted scan's error); the command layer gives its own (format_core_error), so
// the engine holds no text of its own.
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
