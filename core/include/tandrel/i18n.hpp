// The user interface language: one of two locales, chosen from the environment. Their catalogs
// are the page contract's.
#pragma once

#include <array>
#include <string_view>

namespace tandrel {

inline constexpr std::string_view LOCALE_ZH_CN = "zh-CN";
inline constexpr std::string_view LOCALE_EN_US = "en-US";
inline constexpr std::array<std::string_view, 2> SUPPORTED_LOCALES = {LOCALE_ZH_CN, LOCALE_EN_US};

// "zh-CN" or "en-US" from the environment, read anew on every call: TANDREL_LANG (even when empty),
// then the system's user locale, then LC_ALL, LC_MESSAGES, LANG (empty and "C" skipped).
std::string_view detect_locale();
// "zh-CN" when the tag begins with "zh" in any ASCII case, else "en-US".
std::string_view normalize_locale(std::string_view tag);

}  // namespace tandrel
