#include "tandrel/i18n.hpp"

#include <optional>
#include <string>

#include "tandrel/platform.hpp"

namespace tandrel {
namespace {

// A POSIX locale variable counts unless it is unset, empty or exactly "C".
std::optional<std::string_view> from_posix_variable(const char* name) {
  const auto value = platform::environment_text(name);
  if (!value || value->empty() || *value == "C") return std::nullopt;
  return normalize_locale(*value);
}

}  // namespace

std::string_view normalize_locale(std::string_view tag) {
  if (tag.size() < 2) return LOCALE_EN_US;
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return lower(tag[0]) == 'z' && lower(tag[1]) == 'h' ? LOCALE_ZH_CN : LOCALE_EN_US;
}

std::string_view detect_locale() {
  // An explicit choice wins even when empty: it then means English.
  if (auto chosen = platform::environment_text("TANDREL_LANG")) return normalize_locale(*chosen);
  if (auto user = platform::user_locale_name(); user && !user->empty()) return normalize_locale(*user);
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (auto locale = from_posix_variable(name)) return *locale;
  }
  return LOCALE_EN_US;
}

}  // namespace tandrel
