// The catalogs the commands hand to the page: both languages, their keys and texts, and their
// stored form.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tandrel/page_contract.hpp"
#include "test_support.hpp"

namespace tandrel {
namespace {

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
