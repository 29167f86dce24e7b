#include <gtest/gtest.h>

#include <cerrno>

#include "platform/platform.hpp"
#include "tandrel/errors.hpp"
#include "test_support.hpp"

namespace tandrel {
namespace {

using namespace error_kind;

struct ErrorCase {
  const char* name;
  CoreError error;
  const char* code;
  const char* message;
};

TEST(CoreErrorTest, EveryKindHasItsCodeAndMessage) {
  const IoError not_found = platform::io_error(ENOENT);
  const ErrorCase cases[] = {
      {"message", Message{"something broke"}, "generic", "something broke"},
      {"empty message", Message{""}, "generic", ""},
      {"io", Io{not_found}, "generic", not_found.text.c_str()},
      {"sqlite", Sqlite{SqliteError{"Query returned no rows"}}, "generic", "Query returned no rows"},
      {"not wechat", NotWeChat{"/home/a/Cache"}, "notWeChat", "not a WeChat file-storage directory: /home/a/Cache"},
      {"preview not ready", PreviewNotReady{}, "needPreview", "scan is still running; preview is not ready"},
      {"confirm first", ConfirmFirst{}, "needPreview", "confirm the preview report before hard linking"},
      {"busy", Busy{}, "busy", "another scan or link operation is already running"},
      {"permission denied", PermissionDenied{"/x/a.jpg"}, "permission", "permission denied: /x/a.jpg"},
      {"file locked", FileLocked{"/x/b.jpg"}, "locked", "file locked: /x/b.jpg"},
      {"path not found", PathNotFound{"/nowhere"}, "generic", "path not found: /nowhere"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(format_core_error(c.error), c.message);
    EXPECT_EQ(to_command_error(c.error), (CommandError{c.code, c.message}));
  }
}

TEST(CoreErrorTest, KindsAreDeclaredInTheirOrder) {
  EXPECT_EQ(CoreError(Message{}).kind.index(), 0u);
  EXPECT_EQ(CoreError(platform::io_error(EIO)).kind.index(), 1u);
  EXPECT_EQ(CoreError(SqliteError{}).kind.index(), 2u);
  EXPECT_EQ(CoreError(Busy{}).kind.index(), 6u);
  EXPECT_EQ(CoreError(PathNotFound{}).kind.index(), 9u);
}

TEST(CoreErrorTest, IoAccessDeniedAnswersPermissionWithTheSystemText) {
  TANDREL_POSIX_ONLY("errno numbers");
  for (int code : {EACCES, EPERM}) {
    const CoreError error = platform::io_error(code);
    const CommandError answer = to_command_error(error);
    EXPECT_EQ(answer.code, "permission");
    // The system's own sentence, not the "permission denied: <path>" form of its own kind.
    EXPECT_EQ(answer.message.rfind("permission denied: ", 0), std::string::npos);
    EXPECT_TRUE(answer.message.ends_with(" (os error " + std::to_string(code) + ")")) << answer.message;
  }
  for (int code : {EBUSY, ETXTBSY, ENOENT, EIO}) {
    EXPECT_EQ(to_command_error(platform::io_error(code)).code, "generic") << code;
  }
}

TEST(CoreErrorTest, ErrorCodesInTheirOrder) {
  EXPECT_EQ(ERROR_CODES, (std::array<std::string_view, 7>{"permission", "notWeChat", "needPreview", "platformLink",
                                                          "busy", "locked", "generic"}));
}

TEST(TryMacroTest, PropagatesTheErrorAndYieldsTheValue) {
  const auto half = [](int n) -> Result<int> {
    if (n % 2 != 0) return std::unexpected(CoreError(Message{"odd"}));
    return n / 2;
  };
  const auto quarter = [&](int n) -> Result<int> {
    const int h = TRY(half(n));
    return TRY(half(h));
  };
  EXPECT_EQ(quarter(8).value(), 2);
  ASSERT_FALSE(quarter(6).has_value());
  EXPECT_EQ(format_core_error(quarter(6).error()), "odd");
}

}  // namespace
}  // namespace tandrel
