// The user interface language and its two catalogs (flat tables from a dotted key to a text).
#pragma once

#include <array>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tandrel {

inline constexpr std::string_view LOCALE_ZH_CN = "zh-CN";
inline constexpr std::string_view LOCALE_EN_US = "en-US";
inline constexpr std::array<std::string_view, 2> SUPPORTED_LOCALES = {LOCALE_ZH_CN, LOCALE_EN_US};

// The stored catalogs, compiled in from core/catalogs/*.json (the page imports the same files).
extern const std::string_view CATALOG_EN_US;
extern const std::string_view CATALOG_ZH_CN;

// "zh-CN" or "en-US" from the environment, read anew on every call: TANDREL_LANG (even when empty),
// then the system's user locale, then LC_ALL, LC_MESSAGES, LANG (empty and "C" skipped).
std::string_view detect_locale();
// "zh-CN" when the tag begins with "zh" in any ASCII case, else "en-US".
std::string_view normalize_locale(std::string_view tag);
// The stored catalog text of the locale's language.
std::string_view catalog_json(std::string_view locale);
// The catalog of the locale's language as a JSON object; an empty object if its text does not parse.
nlohmann::json load_catalog(std::string_view locale);

}  // namespace tandrel
