// The compiled-in product settings that the page, the shell and the commands share.
#pragma once

#include <string_view>

namespace tandrel {

inline constexpr std::string_view PRODUCT_NAME = "Tandrel";
inline constexpr std::string_view APP_VERSION = "0.1.0";
// Names the data folder (and the web view's own folder).
inline constexpr std::string_view APP_IDENTIFIER = "com.corvale.tandrel";
// The product web page, sent as text and drawn as a QR code; the page holds the same text.
inline constexpr std::string_view PRODUCT_URL = "https://tandrel.corvale.example";

// The platform the build runs on, as bootstrap and detect_roots report it.
#if defined(_WIN32)
inline constexpr std::string_view PLATFORM_NAME = "windows";
#else
inline constexpr std::string_view PLATFORM_NAME = "linux";
#endif

}  // namespace tandrel
