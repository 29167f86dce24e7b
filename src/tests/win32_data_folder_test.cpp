// Where the Windows build keeps its database: the roaming application-data folder.
#include <gtest/gtest.h>

#include "tandrel/platform.hpp"
#include "scoped_env.hpp"
#include "tandrel/app.hpp"
#include "tandrel/data_folder.hpp"
#include "tandrel/page_contract.hpp"
#include "test_support.hpp"

namespace tandrel {
namespace {

TEST(Win32DataFolderTest, IsTheIdentifierFolderInTheRoamingApplicationData) {
  const auto roaming = platform::roaming_app_data_folder();
  ASSERT_TRUE(roaming);
  EXPECT_TRUE(platform::display_text(*roaming).ends_with("\\AppData\\Roaming")) << platform::display_text(*roaming);
  EXPECT_EQ(data_folder(), *roaming / "com.corvale.tandrel");

  // Start-up creates it (the test runs in a Wine prefix of its own) and opens no database.
  auto state = setup_app();
  ASSERT_TRUE(state) << format_core_error(state.error());
  EXPECT_EQ((*state)->db_path, *roaming / "com.corvale.tandrel" / "tandrel.sqlite");
  const auto folder = platform::metadata(*roaming / "com.corvale.tandrel");
  ASSERT_TRUE(folder);
  EXPECT_TRUE(folder->is_directory);
}

TEST(Win32DataFolderTest, DoesNotFollowThePosixVariables) {
  testing::TempDir dir;
  testing::ScopedEnv env;
  env.set("XDG_DATA_HOME", dir.path().string()).set("HOME", dir.path().string());
  EXPECT_EQ(data_folder(), *platform::roaming_app_data_folder() / "com.corvale.tandrel");
}

}  // namespace
}  // namespace tandrel
