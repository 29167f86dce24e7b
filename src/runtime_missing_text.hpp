// What the Windows program says when the Microsoft Edge WebView2 Runtime is missing, in the
// user's language. Not in the page's catalogs: no page exists without the runtime.
#pragma once

#include <string>
#include <string_view>

namespace tandrel {

// Microsoft's download page of the WebView2 Runtime.
inline constexpr std::string_view WEBVIEW2_DOWNLOAD_URL = "https://go.microsoft.com/fwlink/p/?LinkId=2124703";

struct RuntimeMissingText {
  std::string title;
  std::string body;  // ends in the question whether to open the download page
};

// The texts of the locale's language, chosen as the catalogs are (normalize_locale).
RuntimeMissingText runtime_missing_text(std::string_view locale);

}  // namespace tandrel
