/*
 * Checks locale choice. detect_locale reads TANDREL_LANG, LC_ALL, LC_MESSAGES and LANG in that
 * order, skipping values that are empty, invalid UTF-8, or exactly "C" (LC_ALL only).
 * normalize_locale folds any tag to zh-CN or en-US in every case shown.
 */
#include "tandrel/i18n.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "scoped_env.hpp"
#include "test_support.hpp"

namespace tandrel {
namespace {

using testing::ScopedEnv;

// nullopt means the variable is unset; an engaged empty string means it is set to "".
struct EnvCase {
  const char* name;
  std::optional<std::string> tandrel_lang, lc_all, lc_messages, lang;
  std::string_view expected;
};

TEST(DetectLocaleTest, FirstSourceWithAValueDecides) {
  TANDREL_POSIX_ONLY("the environment decides where the system has no user locale");
  const std::nullopt_t unset = std::nullopt;
  // Trace of "LC_ALL C is skipped": TANDREL_LANG is unset, LC_ALL "C" is passed over, LC_MESSAGES
  // is unset, and LANG "zh_CN.UTF-8" decides zh-CN. An empty TANDREL_LANG, by contrast, still
  // decides, giving English.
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
    // A fresh ScopedEnv per case puts the variables back afterwards, so no case sees another's
    // settings.
    ScopedEnv env;
    env.set("TANDREL_LANG", c.tandrel_lang).set("LC_ALL", c.lc_all).set("LC_MESSAGES", c.lc_messages).set("LANG", c.lang);
    EXPECT_EQ(detect_locale(), c.expected);
  }
}

// No result is cached: changing the variable between calls changes the answer.
TEST(DetectLocaleTest, ReadsTheEnvironmentAnewOnEveryCall) {
  ScopedEnv env;
  env.set("TANDREL_LANG", "zh-CN");
  EXPECT_EQ(detect_locale(), "zh-CN");
  env.set("TANDREL_LANG", "en-US");
  EXPECT_EQ(detect_locale(), "en-US");
}

// Only the first two characters matter, compared without case against "zh". A leading space or a
// lone "z" fails the test and gives en-US.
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

}  // namespace
}  // namespace tandrel
