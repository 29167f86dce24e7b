#include "tandrel/i18n.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "scoped_env.hpp"
#include "tandrel/errors.hpp"
#include "tandrel/page_contract.hpp"
#include "test_support.hpp"

namespace tandrel {
namespace {

using testing::ScopedEnv;

struct EnvCase {
  const char* name;
  std::optional<std::string> tandrel_lang, lc_all, lc_messages, lang;
  std::string_view expected;
};

TEST(DetectLocaleTest, FirstSourceWithAValueDecides) {
  TANDREL_POSIX_ONLY("the environment decides where the system has no user locale");
  const std::nullopt_t unset = std::nullopt;
  const EnvCase cases[] = {
      {"empty TANDREL_LANG means English", "", unset, unset, "zh_CN.UTF-8", "en-US"},
      {"TANDREL_LANG zh beats an English LANG", "zh", "en_US.UTF-8", unset, "en_US.UTF-8", "zh-CN"},
      {"TANDREL_LANG C", "C", unset, unset, "zh_CN.UTF-8", "en-US"},
      {"TANDREL_LANG not Unicode counts as unset", "\xff\xfe", unset, unset, "zh_CN.UTF-8", "zh-CN"},
      {"LC_ALL C is skipped, LANG decides", unset, "C", unset, "zh_CN.UTF-8", "zh-CN"},
      {"LC_ALL C.UTF-8 is not skipped", unset, "C.UTF-8", unset, "zh_CN.UTF-8", "en-US"},
      {"LC_ALL POSIX is not skipped", unset, "POSIX", "zh_CN", "zh_CN", "en-US"},
      {"empty LC_ALL is skipped", unset, "", "zh_TW.UTF-8", "en_US", "zh-CN"},
      {"LC_MESSAGES before LANG", unset, unset, "en_GB", "zh_CN", "en-US"},
      {"LC_ALL not Unicode is skipped", unset, "\xc3", unset, "zh_HK", "zh-CN"},
      {"lower-case c is not the C rule", unset, "c", unset, "zh_CN", "en-US"},
      {"nothing set", unset, unset, unset, unset, "en-US"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv env;
    env.set("TANDREL_LANG", c.tandrel_lang).set("LC_ALL", c.lc_all).set("LC_MESSAGES", c.lc_messages).set("LANG", c.lang);
    EXPECT_EQ(detect_locale(), c.expected);
  }
}

TEST(DetectLocaleTest, ReadsTheEnvironmentAnewOnEveryCall) {
  ScopedEnv env;
  env.set("TANDREL_LANG", "zh-CN");
  EXPECT_EQ(detect_locale(), "zh-CN");
  env.set("TANDREL_LANG", "en-US");
  EXPECT_EQ(detect_locale(), "en-US");
}

TEST(NormalizeLocaleTest, OnlyALeadingZhInAnyCaseIsChinese) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"zh", "zh-CN"},       {"ZH", "zh-CN"},          {"zH", "zh-CN"},      {"zh-CN", "zh-CN"},
      {"zh-TW", "zh-CN"},    {"zh-HK", "zh-CN"},       {"zh-Hant-TW", "zh-CN"}, {"zh_CN.UTF-8", "zh-CN"},
      {"ZH-hk", "zh-CN"},    {"", "en-US"},            {"z", "en-US"},       {"Z", "en-US"},
      {"en-GB", "en-US"},    {"ja-JP", "en-US"},       {"C.UTF-8", "en-US"}, {" zh-CN", "en-US"},
      {"fr", "en-US"},       {"\xef\xbd\x9a\xef\xbd\x88", "en-US"},  // full-width "ｚｈ" is not folded
  };
  for (const auto& [tag, expected] : cases) {
    SCOPED_TRACE(std::string(tag));
    EXPECT_EQ(normalize_locale(tag), expected);
  }
}

TEST(CatalogTest, ChoosesTheCatalogByNormalisedLocale) {
  EXPECT_EQ(catalog_json("ZH-hk"), CATALOG_ZH_CN);
  EXPECT_EQ(catalog_json("zh-CN"), CATALOG_ZH_CN);
  for (const char* other : {"fr", "", "z", "en-US", "en"}) {
    SCOPED_TRACE(other);
    EXPECT_EQ(catalog_json(other), CATALOG_EN_US);
    EXPECT_EQ(load_catalog(other)["app.tagline"],
              "Deduplicate WeChat files by content and reclaim disk space with hard links.");
  }
  EXPECT_EQ(load_catalog("zh-TW")["warn.quitTitle"], "请先退出微信");
  EXPECT_EQ(SUPPORTED_LOCALES, (std::array<std::string_view, 2>{"zh-CN", "en-US"}));
}

TEST(CatalogTest, BothCatalogsHoldTheSameKeysOfText) {
  const auto en = load_catalog("en-US");
  const auto zh = load_catalog("zh-CN");
  ASSERT_TRUE(en.is_object());
  ASSERT_TRUE(zh.is_object());
  EXPECT_EQ(en.size(), 74u);
  EXPECT_EQ(zh.size(), 74u);
  std::set<std::string> en_keys, zh_keys;
  for (const auto& [key, text] : en.items()) {
    en_keys.insert(key);
    EXPECT_TRUE(text.is_string()) << key;
    EXPECT_EQ(text.get<std::string>().find('{'), std::string::npos) << key << " carries a placeholder";
  }
  for (const auto& [key, text] : zh.items()) {
    zh_keys.insert(key);
    EXPECT_TRUE(text.is_string()) << key;
  }
  EXPECT_EQ(en_keys, zh_keys);
  for (const char* same : {"app.title", "app.langZh", "app.langEn", "app.version"}) {
    EXPECT_EQ(en[same], zh[same]) << same;
  }
  EXPECT_EQ(en["app.title"], "Tandrel");
  for (const char* ellipsis : {"path.detecting", "action.scanning", "report.linking"}) {
    EXPECT_TRUE(en[ellipsis].get<std::string>().ends_with("\u2026")) << ellipsis;
    EXPECT_TRUE(zh[ellipsis].get<std::string>().ends_with("\u2026")) << ellipsis;
  }
  // The page builds "error." + code for every code a command can answer with.
  for (const auto code : ERROR_CODES) EXPECT_TRUE(en.contains("error." + std::string(code))) << code;
  for (const auto& note : {en["browser.previewNote"].get<std::string>(), zh["browser.previewNote"].get<std::string>()}) {
    EXPECT_NE(note.find("Windows"), std::string::npos) << note;
  }
}

// The keys of the stored English catalog, in their stored order.
const std::vector<std::string> EN_US_KEY_ORDER = {
    "app.title", "app.tagline", "app.langZh", "app.langEn", "app.version", "warn.quitTitle", "warn.quitBody",
    "path.title", "path.detecting", "path.notFound", "path.pick", "path.detected", "path.scanRoots",
    "path.kindClassic", "path.kindWeixin", "path.kindMixed", "path.kindStorage", "path.accounts", "path.selected",
    "action.startScan", "action.scanning", "action.preview", "progress.phaseWalk", "progress.phaseHash",
    "progress.phaseSum", "progress.filesScanned", "progress.hashed", "progress.duplicates", "progress.reclaimable",
    "progress.current", "progress.skipped", "report.title", "report.previewHint", "report.filesScanned",
    "report.duplicateGroups", "report.extraCopies", "report.reclaimable", "report.notLinkable",
    "report.bytesScanned", "report.hashed", "report.alreadyLinked", "report.topGroups", "report.crossVolume",
    "report.crossVolumeHint", "report.confirm", "report.confirmHint", "report.linking", "report.doneTitle",
    "report.linkedGroups", "report.opsOk", "report.reclaimed", "report.failed", "report.skipped",
    "report.qrCaption", "report.empty", "report.copies", "report.paths", "report.canonical", "report.newScan",
    "chart.unique", "chart.duplicate", "chart.crossVolume", "error.notWeChat", "error.scanFailed",
    "error.linkFailed", "error.needPreview", "error.platformLink", "error.busy", "error.permission",
    "error.locked", "error.generic", "error.cancelled", "empty.noGroups", "browser.previewNote"};

// The keys of a stored catalog in file order, checking its layout line by line: an opening brace,
// one `  "key": "text",` per line (no comma after the last), a closing brace and a line feed.
std::vector<std::string> stored_keys(std::string_view text) {
  EXPECT_TRUE(text.starts_with("{\n"));
  EXPECT_TRUE(text.ends_with("\n}\n"));
  EXPECT_EQ(text.find('\\'), std::string_view::npos) << "the stored texts hold no escapes";
  EXPECT_EQ(text.find('\r'), std::string_view::npos);
  const std::regex line_form(R"re(  "([a-z]+\.[a-z][A-Za-z]*)": "([^"\\]*)"(,?))re");
  std::vector<std::string> keys;
  const std::string body(text.substr(2, text.size() - 5));  // between "{\n" and "\n}\n"
  std::size_t start = 0;
  while (start <= body.size()) {
    const auto end = std::min(body.find('\n', start), body.size());
    const std::string line = body.substr(start, end - start);
    std::smatch m;
    if (!std::regex_match(line, m, line_form)) {
      ADD_FAILURE() << "line not in the stored form: " << line;
    } else {
      keys.push_back(m[1]);
      EXPECT_EQ(m[3].length() == 0, end == body.size()) << "comma rule broken at " << line;
    }
    start = end + 1;
  }
  return keys;
}

TEST(CatalogTest, CompiledTextsAreTheStoredFilesByteForByte) {
  EXPECT_EQ(testing::read_file(TANDREL_CATALOG_DIR "/en-US.json"), CATALOG_EN_US);
  EXPECT_EQ(testing::read_file(TANDREL_CATALOG_DIR "/zh-CN.json"), CATALOG_ZH_CN);
}

TEST(CatalogTest, StoredFormKeepsTheKeyOrderOfEachLanguage) {
  EXPECT_EQ(stored_keys(CATALOG_EN_US), EN_US_KEY_ORDER);
  // The Chinese catalog moves "error.generic" up to stand right after "error.platformLink".
  auto zh_order = EN_US_KEY_ORDER;
  zh_order.erase(std::find(zh_order.begin(), zh_order.end(), "error.generic"));
  zh_order.insert(std::find(zh_order.begin(), zh_order.end(), "error.platformLink") + 1, "error.generic");
  EXPECT_EQ(stored_keys(CATALOG_ZH_CN), zh_order);
}

}  // namespace
}  // namespace tandrel
