#include "tandrel/shell/access.hpp"

#include <algorithm>

namespace tandrel::shell {

bool wildcard_match(std::string_view pattern, std::string_view text) {
  // Iterative matcher: on a mismatch, let the last "*" swallow one more character.
  std::size_t p = 0, t = 0;
  std::size_t star = std::string_view::npos, star_text = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_text = t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++star_text;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool is_builtin_operation(std::string_view name) {
  const std::size_t dot = name.find('.');
  return dot != std::string_view::npos && dot > 0 && dot + 1 < name.size();
}

namespace {

bool entry_matches(const GrantEntry& entry, std::string_view window_label, PageContext context) {
  if (entry.context != context) return false;
  return std::ranges::any_of(entry.windows,
                             [&](const std::string& pattern) { return wildcard_match(pattern, window_label); });
}

bool any_entry_matches(const std::map<std::string, std::vector<GrantEntry>, std::less<>>& entries,
                       std::string_view name, std::string_view window_label, PageContext context) {
  const auto found = entries.find(name);
  if (found == entries.end()) return false;
  return std::ranges::any_of(found->second,
                             [&](const GrantEntry& entry) { return entry_matches(entry, window_label, context); });
}

}  // namespace

bool operation_allowed(const AccessTable& table, std::string_view window_label, PageContext context,
                       std::string_view name) {
  if (!is_builtin_operation(name)) return true;
  if (any_entry_matches(table.denied, name, window_label, context)) return false;
  return any_entry_matches(table.allowed, name, window_label, context);
}

bool url_in_scope(const AccessTable& table, std::string_view service, std::string_view url) {
  const auto found = table.global_scopes.find(service);
  if (found == table.global_scopes.end()) return false;
  const auto matches = [&](const UrlScopeEntry& entry) { return wildcard_match(entry.url, url); };
  if (std::ranges::any_of(found->second.deny, matches)) return false;
  return std::ranges::any_of(found->second.allow, matches);
}

}  // namespace tandrel::shell
