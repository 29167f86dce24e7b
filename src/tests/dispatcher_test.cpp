#include "tandrel/app.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "scoped_env.hpp"
#include "tandrel/i18n.hpp"
#include "tandrel/page_contract.hpp"
#include "tandrel/product.hpp"
#include "test_support.hpp"

namespace tandrel {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using testing::ScopedEnv;
using testing::TempDir;

std::vector<std::string> keys_in_order(const std::string& text) {
  std::vector<std::string> keys;
  const auto parsed = ordered_json::parse(text);
  for (const auto& [key, value] : parsed.items()) keys.push_back(key);
  return keys;
}

class DispatcherTest : public ::testing::Test {
 protected:
  CommandAnswer call(std::string_view name, std::string_view args = "{}") {
    auto answer = dispatch_command(app, name, args);
    EXPECT_TRUE(answer.has_value()) << name << " was not handled";
    return answer.value_or(CommandAnswer{false, "null"});
  }

  AppState state;
  AppHandle app{&state, [](std::string_view, std::string_view) {}, [] { return std::optional<std::string>(); }};
};

TEST_F(DispatcherTest, NamesMatchOnlyExactly) {
  for (const char* name : {"Bootstrap", "bootstrap ", " bootstrap", "BOOTSTRAP", "bootstra", "detect_Roots",
                           "catalog_for_locale\n", "", "unknown_command"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(dispatch_command(app, name, "{}").has_value());
  }
}

TEST_F(DispatcherTest, BootstrapAnswersTheDetectedLocaleAndTheConstants) {
  ScopedEnv env;
  env.set("TANDREL_LANG", "zh-CN");
  const auto answer = call("bootstrap");
  ASSERT_TRUE(answer.ok);
  EXPECT_EQ(keys_in_order(answer.json),
            (std::vector<std::string>{"locale", "catalog", "locales", "productName", "productUrl", "version",
                                      "platform"}));
  const auto info = json::parse(answer.json);
  EXPECT_EQ(info["locale"], "zh-CN");
  EXPECT_EQ(info["catalog"], load_catalog("zh-CN"));
  EXPECT_EQ(info["catalog"]["report.title"], "扫描预览");
  EXPECT_EQ(info["locales"], json::parse(R"(["zh-CN","en-US"])"));
  EXPECT_EQ(info["productName"], "Tandrel");
  EXPECT_EQ(info["productUrl"], "https://tandrel.corvale.example");
  EXPECT_EQ(info["version"], "0.1.0");
  EXPECT_EQ(info["platform"], PLATFORM_NAME);
  EXPECT_EQ(answer.json.find('\n'), std::string::npos);
  EXPECT_TRUE(answer.json.starts_with(R"({"locale":"zh-CN","catalog":{"action.preview":"预览报告",)"))
      << "compact, UTF-8 as it is, catalog keys sorted";

  env.set("TANDREL_LANG", "");
  EXPECT_EQ(json::parse(call("bootstrap").json)["locale"], "en-US");
}

TEST_F(DispatcherTest, CommandsWithoutArgumentsIgnoreWhatTheyAreSent) {
  ScopedEnv env;
  env.set("TANDREL_LANG", "en");
  const auto plain = call("bootstrap", "{}");
  EXPECT_EQ(call("bootstrap", R"({"locale":"zh-CN","x":[1,2]})").json, plain.json);
  EXPECT_EQ(call("bootstrap", "not json at all").json, plain.json);
}

TEST_F(DispatcherTest, CatalogForLocaleAcceptsAnyText) {
  const std::pair<const char*, const char*> cases[] = {
      {"zh-TW", "zh-CN"}, {"ZH", "zh-CN"}, {"ZH-hk", "zh-CN"}, {"fr", "en-US"},
      {"en", "en-US"},    {"", "en-US"},   {"z", "en-US"},
  };
  for (const auto& [locale, catalog] : cases) {
    SCOPED_TRACE(locale);
    const auto answer = call("catalog_for_locale", json{{"locale", locale}, {"extra", true}}.dump());
    ASSERT_TRUE(answer.ok);
    EXPECT_EQ(json::parse(answer.json), load_catalog(catalog));
    EXPECT_EQ(json::parse(answer.json).size(), 74u);
  }
}

struct RejectionCase {
  const char* command;
  const char* args;
  const char* key;
};

TEST_F(DispatcherTest, UnreadableArgumentsGetThePlainRejectionNamingKeyAndCommand) {
  const RejectionCase cases[] = {
      {"catalog_for_locale", "{}", "locale"},
      {"catalog_for_locale", R"({"locale":5})", "locale"},
      {"catalog_for_locale", R"({"locale":null})", "locale"},
      {"catalog_for_locale", R"({"Locale":"zh"})", "locale"},
      {"resolve_folder", R"({"path":["/tmp"]})", "path"},
      {"resolve_folder", "[\"/tmp\"]", "path"},
      {"resolve_folder", "\x89PNG raw bytes", "path"},
      {"resolve_folder", "", "path"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args);
    const auto answer = call(c.command, c.args);
    EXPECT_FALSE(answer.ok);
    const auto rejection = json::parse(answer.json);
    ASSERT_TRUE(rejection.is_string()) << "a plain text, not a CommandError: " << answer.json;
    EXPECT_TRUE(rejection.get<std::string>().starts_with("invalid args `" + std::string(c.key) + "` for command `" +
                                                         c.command + "`: "))
        << rejection;
  }
}

TEST_F(DispatcherTest, APathHoldingANulIsRefusedWholeNotCutShort) {
  TempDir dir;
  testing::make_dirs(dir / "WeChat Files" / "wxid_a" / "FileStorage" / "File");
  state.db_path = dir / "tandrel.sqlite";
  const std::string folder = (dir / "WeChat Files").string();
  for (const char* command : {"resolve_folder", "start_scan"}) {
    for (const std::string& path : {folder + std::string(1, '\0') + "junk", std::string(1, '\0') + folder}) {
      SCOPED_TRACE(command);
      const auto answer = call(command, json{{"path", path}}.dump());
      EXPECT_FALSE(answer.ok);
      EXPECT_EQ(json::parse(answer.json), "invalid args `path` for command `" + std::string(command) +
                                              "`: invalid value: a path cannot hold a NUL character");
    }
  }
  EXPECT_FALSE(state.busy);
  EXPECT_FALSE(std::filesystem::exists(state.db_path)) << "no scan was started";
  // The same folder without the NUL resolves.
  EXPECT_TRUE(call("resolve_folder", json{{"path", folder}}.dump()).ok);
}

TEST_F(DispatcherTest, ResolveFolderAnswersTheFolderOrItsCommandError) {
  TempDir dir;
  const auto account = dir / "WeChat Files" / "wxid_a";
  testing::make_dirs(account / "FileStorage" / "File");
  testing::make_dirs(account / "FileStorage" / "Video");
  testing::make_dirs(dir / "Cache");

  const auto found = call("resolve_folder", json{{"path", (dir / "WeChat Files").string()}, {"x", 1}}.dump());
  ASSERT_TRUE(found.ok) << found.json;
  const auto canonical = testing::canonical_text(dir / "WeChat Files");
  const std::string sep(1, static_cast<char>(std::filesystem::path::preferred_separator));
  EXPECT_EQ(found.json, ordered_json({{"input", canonical},
                              {"kind", "classic"},
                              {"scanRoots",
                               {canonical + sep + "wxid_a" + sep + "FileStorage" + sep + "File",
                                canonical + sep + "wxid_a" + sep + "FileStorage" + sep + "Video"}},
                              {"warnings", ordered_json::array()}})
                            .dump())
      << "fields in declared order";

  const auto missing_path = (dir / "nowhere").string();
  const auto missing = call("resolve_folder", json{{"path", missing_path}}.dump());
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.json, ordered_json({{"code", "generic"}, {"message", "path not found: " + missing_path}}).dump());

  const auto refused = call("resolve_folder", json{{"path", (dir / "Cache").string()}}.dump());
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(keys_in_order(refused.json), (std::vector<std::string>{"code", "message"}));
  EXPECT_EQ(json::parse(refused.json)["code"], "notWeChat");
}

TEST_F(DispatcherTest, PickFolderAnswersThePathOrNull) {
  std::vector<std::optional<std::string>> answers = {std::nullopt, "/home/u/WeChat Files", "/home/u/bad\xff name"};
  int asked = 0;
  app.pick_folder = [&] { return answers[static_cast<std::size_t>(asked++)]; };
  EXPECT_EQ(call("pick_folder", R"({"ignored":1})").json, "null");
  EXPECT_EQ(call("pick_folder").json, R"("/home/u/WeChat Files")");
  EXPECT_EQ(call("pick_folder").json, "\"/home/u/bad\xef\xbf\xbd name\"") << "invalid text becomes U+FFFD";
  EXPECT_EQ(asked, 3);
}

}  // namespace
}  // namespace tandrel
