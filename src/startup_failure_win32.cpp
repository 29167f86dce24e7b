/*
 * Handles Windows start-up failures: fatal messages go through the WebView2 start-up helper, and a
 * missing runtime gets a localized dialog that can open the download page, after which the process
 * exits with RUNTIME_MISSING_EXIT_CODE.
 */
#include <cstdio>
#include <cstdlib>
#include <string>

#include "runtime_missing_text.hpp"
#include "startup_failure.hpp"
#include "tandrel/i18n.hpp"
#include "tandrel/product.hpp"
#include "tandrel/shell/webview2_startup.hpp"

namespace tandrel {

void startup_failed(std::string_view message) { shell::webview2::fail_at_startup(std::string(PRODUCT_NAME), message); }

void require_web_view_runtime() {
  const auto missing = shell::webview2::missing_runtime();
  if (!missing) return;
  std::fprintf(stderr, "%s\n", missing->c_str());
  const RuntimeMissingText text = runtime_missing_text(detect_locale());
  // Opens the download page only when the dialog returns true; a failed open is shown in a second
  // dialog.
  if (shell::webview2::startup_message_box(text.title, text.body, true)) {
    const std::string url(WEBVIEW2_DOWNLOAD_URL);
    if (auto opened = shell::webview2::open_with_system(url); !opened) {
      // The address stays in view, so that it can be typed into a browser by hand.
      const std::string failure = "cannot open " + url + ": " + opened.error();
      std::fprintf(stderr, "%s\n", failure.c_str());
      shell::webview2::startup_message_box(text.title, failure, false);
    }
  }
  std::fflush(nullptr);
  std::_Exit(RUNTIME_MISSING_EXIT_CODE);
}

}  // namespace tandrel
