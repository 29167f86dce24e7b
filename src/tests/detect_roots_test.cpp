#include "tandrel/detect_roots.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>

#include "scoped_env.hpp"
#include "tandrel/app.hpp"
#include "tandrel/product.hpp"
#include "test_support.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using testing::make_dirs;
using testing::ScopedEnv;
using testing::TempDir;

void make_classic_account(const fs::path& container, const std::string& account,
                          std::initializer_list<const char*> media) {
  for (const char* name : media) make_dirs(container / account / "FileStorage" / name);
}

void make_weixin_account(const fs::path& container, const std::string& account,
                         std::initializer_list<const char*> media) {
  for (const char* name : media) make_dirs(container / account / "msg" / name);
}

std::vector<std::string> sorted(std::vector<std::string> texts) {
  std::sort(texts.begin(), texts.end());
  return texts;
}

class DetectRootsTest : public ::testing::Test {
 protected:
  void SetUp() override { env.set("HOME", home.path().string()).unset("USERPROFILE"); }
  // Relative paths are written with "/"; detection answers with the system's separator.
  std::string at_home(const std::string& relative) const { return (home / fs::path(relative).make_preferred()).string(); }

  TempDir home;
  ScopedEnv env;
};

TEST_F(DetectRootsTest, NoHomeVariableGivesNoForests) {
  env.unset("HOME");
  // Not even the current folder is probed then.
  TempDir cwd;
  make_classic_account(cwd / "WeChat Files", "wxid_a", {"File"});
  const auto old_cwd = fs::current_path();
  fs::current_path(cwd.path());
  AppState state;
  AppHandle app{&state, {}, {}};
  const auto answer = dispatch_command(app, "detect_roots", "{}");
  fs::current_path(old_cwd);
  ASSERT_TRUE(answer && answer->ok);
  EXPECT_EQ(answer->json, R"({"forests":[],"platform":")" + std::string(PLATFORM_NAME) + R"(","wechatWarning":true})");
}

TEST_F(DetectRootsTest, FindsAccountsUnderEachCandidateSortedByPathBytes) {
  // Two accounts under Documents/WeChat Files, one under xwechat_files.
  make_classic_account(home / "Documents" / "WeChat Files", "wxid_a", {"File", "Image", "Video", "MsgAttach"});
  make_classic_account(home / "Documents" / "WeChat Files", "wxid_b", {"File"});
  make_dirs(home / "Documents" / "WeChat Files" / "All Users" / "FileStorage" / "File");  // skipped name
  make_weixin_account(home / "xwechat_files", "wxid_c_1234", {"file", "video"});
  // An empty container is listed without accounts; a candidate that is a file is left out.
  make_dirs(home / "OneDrive" / "WeChat Files");
  testing::write_file(home / "WeChat Files", "not a folder");

  const auto result = detect_roots();
  ASSERT_EQ(result.forests.size(), 3u);
  const auto& classic = result.forests[0];
  EXPECT_EQ(classic.path, at_home("Documents/WeChat Files"));
  EXPECT_EQ(classic.kind, StorageKind::classic);
  EXPECT_EQ(classic.account_count, 2u);
  const std::string a = at_home("Documents/WeChat Files/wxid_a/FileStorage/");
  EXPECT_EQ(sorted(classic.scan_roots),
            sorted({a + "File", a + "Image", a + "Video", a + "MsgAttach",
                    at_home("Documents/WeChat Files/wxid_b/FileStorage/File")}));

  EXPECT_EQ(result.forests[1].path, at_home("OneDrive/WeChat Files"));
  EXPECT_EQ(result.forests[1].kind, StorageKind::classic);
  EXPECT_EQ(result.forests[1].account_count, 0u);
  EXPECT_TRUE(result.forests[1].scan_roots.empty());

  const auto& weixin = result.forests[2];
  EXPECT_EQ(weixin.path, at_home("xwechat_files"));
  EXPECT_EQ(weixin.kind, StorageKind::weixin4);
  EXPECT_EQ(weixin.account_count, 1u);
  EXPECT_EQ(sorted(weixin.scan_roots), sorted({at_home("xwechat_files/wxid_c_1234/msg/file"),
                                               at_home("xwechat_files/wxid_c_1234/msg/video")}));
  EXPECT_EQ(result.platform, PLATFORM_NAME);
  EXPECT_TRUE(result.wechat_warning);
}

TEST_F(DetectRootsTest, OneAccountWithBothLayoutsCountsOnce) {
  make_classic_account(home / "WeChat Files", "wxid_a", {"File"});
  make_weixin_account(home / "WeChat Files", "wxid_a", {"attach"});
  const auto result = detect_roots();
  ASSERT_EQ(result.forests.size(), 1u);
  EXPECT_EQ(result.forests[0].account_count, 1u);
  EXPECT_EQ(result.forests[0].scan_roots,
            (std::vector<std::string>{at_home("WeChat Files/wxid_a/FileStorage/File"),
                                      at_home("WeChat Files/wxid_a/msg/attach")}));
}

TEST_F(DetectRootsTest, AnswersJsonWithFieldsInDeclaredOrder) {
  make_classic_account(home / "Documents" / "xwechat_files", "wxid_a", {"Video"});
  AppState state;
  AppHandle app{&state, {}, {}};
  const auto answer = dispatch_command(app, "detect_roots", R"({"extra":"ignored"})");
  ASSERT_TRUE(answer && answer->ok);
  const auto folder = at_home("Documents/xwechat_files");
  EXPECT_EQ(answer->json, nlohmann::ordered_json({{"forests",
                                                   {{{"path", folder},
                                                     {"kind", "weixin4"},
                                                     {"accountCount", 1},
                                                     {"scanRoots", {at_home("Documents/xwechat_files/wxid_a/FileStorage/Video")}}}}},
                                                  {"platform", PLATFORM_NAME},
                                                  {"wechatWarning", true}})
                              .dump());
}

TEST_F(DetectRootsTest, UserProfileWinsOverHomeEvenWhenEmpty) {
  TempDir profile;
  make_classic_account(profile / "WeChat Files", "wxid_p", {"File"});
  make_classic_account(home / "WeChat Files", "wxid_h", {"File"});
  env.set("USERPROFILE", profile.path().string());
  auto result = detect_roots();
  ASSERT_EQ(result.forests.size(), 1u);
  EXPECT_EQ(result.forests[0].path, (profile / "WeChat Files").string());

  // Empty: the candidates are relative to the current folder, and HOME is not consulted.
  TempDir cwd;
  make_weixin_account(cwd / "xwechat_files", "wxid_r", {"file"});
  const auto old_cwd = fs::current_path();
  fs::current_path(cwd.path());
  env.set("USERPROFILE", "");
  result = detect_roots();
  fs::current_path(old_cwd);
  ASSERT_EQ(result.forests.size(), 1u);
  EXPECT_EQ(result.forests[0].path, "xwechat_files");
  EXPECT_EQ(result.forests[0].kind, StorageKind::weixin4);
  EXPECT_EQ(result.forests[0].account_count, 1u);
  EXPECT_EQ(result.forests[0].scan_roots, (std::vector<std::string>{fs::path("xwechat_files/wxid_r/msg/file").make_preferred().string()}));
}

TEST(CountAccountsTest, CountsDistinctGrandparentsAsPaths) {
  struct Case {
    const char* name;
    std::vector<fs::path> roots;
    std::uint64_t expected;
  };
  const Case cases[] = {
      {"none", {}, 0},
      {"one account, two media folders", {"/w/wxid_a/FileStorage/File", "/w/wxid_a/FileStorage/Image"}, 1},
      {"both layouts of one account", {"/w/wxid_a/FileStorage/File", "/w/wxid_a/msg/file"}, 1},
      {"separators and dots do not count", {"/w//wxid_a/./FileStorage/File", "/w/wxid_a/FileStorage/Video/"}, 1},
      {"letter case does", {"/w/wxid_a/FileStorage/File", "/w/WXID_A/FileStorage/File"}, 2},
      {"two accounts", {"/w/wxid_a/msg/file", "/w/wxid_b/msg/file", "/w/wxid_a/msg/video"}, 2},
      {"a root below the root folder has no grandparent", {"/File"}, 0},
      {"a single relative name has no grandparent", {"File"}, 0},
      {"a relative root with one folder above", {"FileStorage/File"}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(count_accounts(c.roots), c.expected);
  }
}

TEST(SortForestsTest, SortsByPathBytesAndKeepsEqualOnesInOrder) {
  std::vector<Forest> forests;
  for (const auto& [path, tag] : std::vector<std::pair<std::string, std::uint64_t>>{
           {"/h/xwechat_files", 0}, {"/h/a b", 1}, {"/h/\xc3\xa9", 2}, {"/h/WeChat Files", 3},
           {"/h/a", 4},             {"/h/OneDrive/WeChat Files", 5}, {"/h/a", 6}, {"/h/Documents/WeChat Files", 7}}) {
    forests.push_back(Forest{path, StorageKind::storage, tag, {}});
  }
  sort_forests(forests);
  std::vector<std::pair<std::string, std::uint64_t>> order;
  for (const auto& f : forests) order.emplace_back(f.path, f.account_count);
  EXPECT_EQ(order, (std::vector<std::pair<std::string, std::uint64_t>>{{"/h/Documents/WeChat Files", 7},
                                                                        {"/h/OneDrive/WeChat Files", 5},
                                                                        {"/h/WeChat Files", 3},
                                                                        {"/h/a", 4},
                                                                        {"/h/a", 6},
                                                                        {"/h/a b", 1},
                                                                        {"/h/xwechat_files", 0},
                                                                        {"/h/\xc3\xa9", 2}}));
}

}  // namespace
}  // namespace tandrel
