// The POSIX platform layer's user folders.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/platform.hpp"
#include "scoped_env.hpp"

namespace tandrel {
namespace {

using testing::ScopedEnv;

TEST(RoamingAppDataFolderTest, AnAbsoluteXdgDataHomeElseTheHomeFolder) {
  struct Case {
    const char* name;
    std::optional<std::string> xdg_data_home, home;
    std::optional<std::string> expected;
  };
  const std::nullopt_t unset = std::nullopt;
  const Case cases[] = {
      {"XDG_DATA_HOME decides", "/x/data", "/home/u", "/x/data"},
      {"empty XDG_DATA_HOME", "", "/home/u", "/home/u/.local/share"},
      {"relative XDG_DATA_HOME is ignored", "data", "/home/u", "/home/u/.local/share"},
      {"no XDG_DATA_HOME", unset, "/home/u", "/home/u/.local/share"},
      {"neither", unset, unset, unset},
      {"only a relative XDG_DATA_HOME", "./data", unset, unset},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv env;
    env.set("XDG_DATA_HOME", c.xdg_data_home).set("HOME", c.home);
    const auto folder = platform::roaming_app_data_folder();
    EXPECT_EQ(folder ? std::optional<std::string>(folder->string()) : std::nullopt, c.expected);
  }
}

}  // namespace
}  // namespace tandrel
