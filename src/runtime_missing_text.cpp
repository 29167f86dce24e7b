/*
 * Supplies the title and body of the missing-runtime dialog, in Simplified Chinese when the locale
 * normalizes to LOCALE_ZH_CN and in English for every other locale.
 */
#include "runtime_missing_text.hpp"

#include "tandrel/i18n.hpp"
#include "tandrel/product.hpp"

namespace tandrel {

RuntimeMissingText runtime_missing_text(std::string_view locale) {
  if (normalize_locale(locale) == LOCALE_ZH_CN) {
    return {std::string(PRODUCT_NAME),
            std::string(PRODUCT_NAME) + " 需要 Microsoft Edge WebView2 运行时才能显示窗口，这台电脑上还没有安装它。\n\n"
            "WebView2 运行时是 Microsoft 提供的免费组件。现在打开它的下载页面吗？"};
  }
  return {std::string(PRODUCT_NAME),
          std::string(PRODUCT_NAME) + " needs the Microsoft Edge WebView2 Runtime to show its window, and this computer does not have it "
          "yet.\n\nThe WebView2 Runtime is a free component from Microsoft. Open its download page now?"};
}

}  // namespace tandrel
