/*
 * Checks the error types: the position of each kind in CoreError's variant, how to_command_error
 * sorts the OS code of an IoError into the page's codes, and how TRY either yields a Result's
 * value or returns its error early.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <variant>

#include "tandrel/platform.hpp"
#include "tandrel/errors.hpp"
#include "tandrel/page_contract.hpp"
#include "test_support.hpp"

namespace tandrel {
namespace {

using namespace error_kind;

// The indices pin the declared order of the kind variant, so inserting or reordering kinds ahead
// of these makes this test fail.
TEST(CoreErrorTest, KindsAreDeclaredInTheirOrder) {
  EXPECT_EQ(CoreError(Message{}).kind.index(), 0u);
  EXPECT_EQ(CoreError(IoError{platform::Error::os(EIO, "read"), {}}).kind.index(), 1u);
  EXPECT_EQ(CoreError(SqliteError{}).kind.index(), 2u);
  EXPECT_EQ(CoreError(Busy{}).kind.index(), 6u);
  EXPECT_EQ(CoreError(PathNotFound{}).kind.index(), 9u);
}

// Access denied is what the page hears as "permission"; sharing and lock conflicts are not it.
TEST(IoErrorTest, OnlyAccessDeniedCodesCountAsAccessDenied) {
  TANDREL_POSIX_ONLY("errno numbers");
  for (int code : {EACCES, EPERM}) {
    const CommandError error = to_command_error(IoError{platform::Error::os(code, "open"), "/x/a.jpg"});
    EXPECT_EQ(error.code, "permission") << code;
    EXPECT_TRUE(error.message.ends_with(" (os error " + std::to_string(code) + ")")) << error.message;
  }
  for (int code : {EBUSY, ETXTBSY, ENOENT, EIO}) {
    EXPECT_EQ(to_command_error(IoError{platform::Error::os(code, "open"), "/x/a.jpg"}).code, "generic") << code;
  }
}

TEST(TryMacroTest, PropagatesTheErrorAndYieldsTheValue) {
  const auto half = [](int n) -> Result<int> {
    if (n % 2 != 0) return std::unexpected(CoreError(Message{"odd"}));
    return n / 2;
  };
  const auto quarter = [&](int n) -> Result<int> {
    // Trace: for quarter(8), half(8) gives 4 and half(4) gives 2. For quarter(6), half(6) gives 3,
    // half(3) fails with "odd", and TRY returns that error from quarter.
    const int h = TRY(half(n));
    return TRY(half(h));
  };
  EXPECT_EQ(quarter(8).value(), 2);
  ASSERT_FALSE(quarter(6).has_value());
  EXPECT_TRUE(quarter(6).error().is<Message>());
  EXPECT_EQ(std::get<Message>(quarter(6).error().kind).text, "odd");
}

}  // namespace
}  // namespace tandrel
