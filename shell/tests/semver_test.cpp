#include <gtest/gtest.h>

#include "tandrel/shell/context.hpp"

namespace tandrel {
namespace {

TEST(SemVer, ParsesVersionsAndRejectsMalformedOnes) {
  const auto plain = shell::parse_semver("0.1.0");
  ASSERT_TRUE(plain);
  EXPECT_EQ(*plain, (shell::SemVer{0, 1, 0, "", ""}));
  const auto full = shell::parse_semver("12.0.345-rc.1+build-7");
  ASSERT_TRUE(full);
  EXPECT_EQ(*full, (shell::SemVer{12, 0, 345, "rc.1", "build-7"}));
  // Only numeric pre-release identifiers refuse leading zeros; build metadata keeps them.
  const auto zeros = shell::parse_semver("1.0.0-0.0a.01a+001");
  ASSERT_TRUE(zeros);
  EXPECT_EQ(*zeros, (shell::SemVer{1, 0, 0, "0.0a.01a", "001"}));

  for (const char* bad : {"", "0.1", "0.1.0.0", "01.1.0", "0.1.x", "v0.1.0", "0.1.0-", "0.1.0+", "0.1.0-rc..1",
                          " 0.1.0", "0.-1.0", "0.1.0-r c", "99999999999999999999.0.0", "0.1.0-01",
                          "0.1.0-rc.00"}) {
    EXPECT_FALSE(shell::parse_semver(bad)) << bad;
  }
}

}  // namespace
}  // namespace tandrel
