// The Windows program's dialog for a machine without the WebView2 Runtime: its language follows
// the catalogs' rule, and in either language it names the runtime, says that it is free and from
// Microsoft, and asks whether to open the download page.
#include <gtest/gtest.h>

#include "runtime_missing_text.hpp"

namespace tandrel {
namespace {

TEST(RuntimeMissingText, NamesTheFreeRuntimeInTheLanguageOfTheCatalogsRule) {
  const struct {
    const char* locale;
    bool chinese;
  } cases[] = {{"zh-CN", true}, {"zh", true}, {"ZH-tw", true}, {"zh_CN.UTF-8", true},
               {"en-US", false}, {"fr-FR", false}, {"", false}, {"C", false}};
  const RuntimeMissingText zh = runtime_missing_text("zh-CN");
  const RuntimeMissingText en = runtime_missing_text("en-US");
  for (const auto& c : cases) {
    const RuntimeMissingText text = runtime_missing_text(c.locale);
    EXPECT_EQ(text.title, "Tandrel") << c.locale;
    EXPECT_EQ(text.body, c.chinese ? zh.body : en.body) << c.locale;
  }
  EXPECT_NE(en.body.find("Microsoft Edge WebView2 Runtime"), std::string::npos);
  EXPECT_NE(en.body.find("free component from Microsoft"), std::string::npos);
  EXPECT_TRUE(en.body.ends_with("Open its download page now?"));
  EXPECT_NE(zh.body.find("Microsoft Edge WebView2 运行时"), std::string::npos);
  EXPECT_NE(zh.body.find("Microsoft 提供的免费组件"), std::string::npos);
  EXPECT_TRUE(zh.body.ends_with("下载页面吗？"));
  EXPECT_EQ(WEBVIEW2_DOWNLOAD_URL, "https://go.microsoft.com/fwlink/p/?LinkId=2124703");
}

}  // namespace
}  // namespace tandrel
