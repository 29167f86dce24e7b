// The English message and the page code of each kind of engine error.
#include "tandrel/page_contract.hpp"

#include <cstdint>

namespace tandrel {
namespace {

// Merges several lambdas into one visitor for std::visit, so each alternative of the error kind is
// handled by the lambda whose parameter type matches it.
template <typename... F>
struct Overloaded : F... {
  using F::operator()...;
};

// The system's message for a failed call; a refusal names what was refused.
std::string io_text(const IoError& error) {
  // Only the two refusal kinds build a message that names the path. The os kind, and any value
  // outside the listed cases, leave the switch and yield the system's text for the stored code,
  // without the path.
  switch (error.error.kind) {
    case platform::Error::Kind::not_regular_file:
      return "not a regular file: " + error.path;
    case platform::Error::Kind::link_refused:
      return "symbolic link in the path: " + error.path;
    case platform::Error::Kind::os:
      break;
  }
  return platform::system_message(error.error.code);
}

}  // namespace

// Gives the prefix that format_core_error puts before an OsFailure's numeric code. The prefix is
// chosen at compile time by the target platform.
std::string_view os_error_word() {
#ifdef _WIN32
  return "Windows error ";
#else
  return "OS error ";
#endif
}

// The visitor needs a lambda for every alternative of the kind, or the call will not compile.
// Literal texts are wrapped in std::string because std::visit requires every alternative to return
// the same type.
std::string format_core_error(const CoreError& error) {
  using namespace error_kind;
  return std::visit(
      Overloaded{
          [](const Message& k) { return k.text; },
          [](const Io& k) { return io_text(k.error); },
          [](const Sqlite& k) { return k.error.text; },
          [](const NotWeChat& k) { return "not a WeChat file-storage directory: " + k.path; },
          [](const PreviewNotReady&) { return std::string("scan is still running; preview is not ready"); },
          [](const ConfirmFirst&) { return std::string("confirm the preview report before hard linking"); },
          [](const Busy&) { return std::string("another scan or link operation is already running"); },
          [](const PermissionDenied& k) { return "permission denied: " + k.path; },
          [](const FileLocked& k) { return "file locked: " + k.path; },
          [](const PathNotFound& k) { return "path not found: " + k.path; },
          [](const OsFailure& k) {
            // The code is printed as an unsigned 32-bit number, whatever type it is stored in. On
            // Windows, code 5 for path p reads "Windows error 5 for p"; a stored -1 would print as
            // 4294967295.
            return std::string(os_error_word()) + std::to_string(static_cast<std::uint32_t>(k.error.code)) + " for " +
                   k.path;
          },
          [](const FileChanged& k) { return "file changed since scan: " + k.path; },
          [](const BackupInUse& k) { return "backup name in use: " + k.path; },
          [](const LinkInPath& k) { return "symbolic link in the path: " + k.path; },
          [](const OutsideRoots& k) { return "not inside the scanned folders: " + k.path; },
          [](const NotRecordedFile& k) { return "not the file the scan recorded: " + k.path; },
          [](const NotRegularFile& k) { return "not a regular file: " + k.path; },
          [](const WalkFailure& k) {
            // A walk error with an empty path reads as the system text alone. With a path, it
            // reads "IO error for operation on <path>: <text>".
            const std::string text = platform::system_message(k.error.code);
            return k.path.empty() ? text : "IO error for operation on " + k.path + ": " + text;
          },
          [](const UnrepresentablePath&) {
            return std::string("the path is not valid Unicode text, so the file cannot be linked safely and is left out");
          },
          [](const ScanInterrupted&) { return std::string("the scan was interrupted before it could finish"); },
      },
      error.kind);
}

// Maps each kind to one of ERROR_CODES, the key the page uses to look up its catalog text. Most
// kinds fall back to "generic", and only a few have a text of their own.
static std::string_view error_code(const CoreError& error) {
  using namespace error_kind;
  return std::visit(
      Overloaded{
          [](const Message&) { return "generic"; },
          [](const Io& k) {
            // An I/O failure counts as "permission" only when the platform classes its error as
            // access denied. Every other I/O failure is "generic".
            return platform::classify_error(k.error.error) == platform::ErrorClass::AccessDenied ? "permission" : "generic";
          },
          [](const Sqlite&) { return "generic"; },
          [](const NotWeChat&) { return "notWeChat"; },
          [](const PreviewNotReady&) { return "needPreview"; },
          [](const ConfirmFirst&) { return "needPreview"; },
          [](const Busy&) { return "busy"; },
          [](const PermissionDenied&) { return "permission"; },
          [](const FileLocked&) { return "locked"; },
          [](const PathNotFound&) { return "generic"; },
          // What only a scan's error rows or a link operation's record hold.
          [](const OsFailure&) { return "generic"; },
          [](const FileChanged&) { return "generic"; },
          [](const BackupInUse&) { return "generic"; },
          [](const LinkInPath&) { return "generic"; },
          [](const OutsideRoots&) { return "generic"; },
          [](const NotRecordedFile&) { return "generic"; },
          [](const NotRegularFile&) { return "generic"; },
          [](const WalkFailure&) { return "generic"; },
          [](const UnrepresentablePath&) { return "generic"; },
          [](const ScanInterrupted&) { return "generic"; },
      },
      error.kind);
}

CommandError to_command_error(const CoreError& error) {
  // The code and the message are derived separately from the same error, so changing one mapping
  // never alters the other.
  return CommandError{std::string(error_code(error)), format_core_error(error)};
}

}  // namespace tandrel
