// WebView2Loader.dll from the program's own folder, and the two calls the backend takes from it.
#pragma once

#include "webview2/com.hpp"

#include <WebView2.h>

#include <expected>
#include <string>

namespace tandrel::shell::webview2 {

struct Loader {
  decltype(&CreateCoreWebView2EnvironmentWithOptions) create_environment = nullptr;
  decltype(&GetAvailableCoreWebView2BrowserVersionString) browser_version = nullptr;
};

// Loaded on the first call and kept for the process; an error text when it cannot be loaded.
const std::expected<Loader, std::string>& loader();

}  // namespace tandrel::shell::webview2
