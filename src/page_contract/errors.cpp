// The English message and the page code of each kind of engine error.
#include "tandrel/page_contract.hpp"

namespace tandrel {
namespace {

template <typename... F>
struct Overloaded : F... {
  using F::operator()...;
};

}  // namespace

std::string format_core_error(const CoreError& error) {
  using namespace error_kind;
  return std::visit(
      Overloaded{
          [](const Message& k) { return k.text; },
          [](const Io& k) { return k.error.text; },
          [](const Sqlite& k) { return k.error.text; },
          [](const NotWeChat& k) { return "not a WeChat file-storage directory: " + k.path; },
          [](const PreviewNotReady&) { return std::string("scan is still running; preview is not ready"); },
          [](const ConfirmFirst&) { return std::string("confirm the preview report before hard linking"); },
          [](const Busy&) { return std::string("another scan or link operation is already running"); },
          [](const PermissionDenied& k) { return "permission denied: " + k.path; },
          [](const FileLocked& k) { return "file locked: " + k.path; },
          [](const PathNotFound& k) { return "path not found: " + k.path; },
      },
      error.kind);
}

static std::string_view error_code(const CoreError& error) {
  using namespace error_kind;
  return std::visit(
      Overloaded{
          [](const Message&) { return "generic"; },
          [](const Io& k) { return k.error.access_denied ? "permission" : "generic"; },
          [](const Sqlite&) { return "generic"; },
          [](const NotWeChat&) { return "notWeChat"; },
          [](const PreviewNotReady&) { return "needPreview"; },
          [](const ConfirmFirst&) { return "needPreview"; },
          [](const Busy&) { return "busy"; },
          [](const PermissionDenied&) { return "permission"; },
          [](const FileLocked&) { return "locked"; },
          [](const PathNotFound&) { return "generic"; },
      },
      error.kind);
}

CommandError to_command_error(const CoreError& error) {
  return CommandError{std::string(error_code(error)), format_core_error(error)};
}

}  // namespace tandrel
