// The absolute-URL test of the configuration and the URL opener, in the generic syntax of RFC 3986.
// Like GLib's parser, which the GTK build used before this one existed on Windows, it refuses
// what breaks the syntax's frame (no scheme, a broken or NUL escape, a bracketed host that is no
// IPv6 address, a port that is no number up to 65535) and lets other characters through.
#include <cstddef>
#include <string_view>

#include "tandrel/shell/context.hpp"

namespace tandrel::shell {

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool valid_scheme(std::string_view scheme) {
  if (scheme.empty() || !is_alpha(scheme.front())) return false;
  for (const char c : scheme) {
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// Every "%" begins two hexadecimal digits that do not stand for NUL.
bool valid_escapes(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    if (i + 2 >= text.size() || !is_hex(text[i + 1]) || !is_hex(text[i + 2])) return false;
    if (text[i + 1] == '0' && text[i + 2] == '0') return false;
    i += 2;
  }
  return true;
}

bool valid_ipv4(std::string_view text) {
  int parts = 0;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = text.find('.', start);
    const std::string_view part = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (part.empty() || part.size() > 3) return false;
    int value = 0;
    for (const char c : part) {
      if (!is_digit(c)) return false;
      value = value * 10 + (c - '0');
    }
    if (value > 255) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts == 4;
}

// An IPv6 address in its text forms: eight groups, or fewer around one "::", the last two groups
// possibly written as an IPv4 address; then possibly a zone, escaped as "%25" and a name.
bool valid_ipv6(std::string_view text) {
  if (const std::size_t zone = text.find("%25"); zone != std::string_view::npos) {
    if (zone + 3 == text.size()) return false;
    text = text.substr(0, zone);
  }
  const std::size_t gap = text.find("::");
  if (gap != std::string_view::npos && text.find("::", gap + 1) != std::string_view::npos) return false;
  int groups = 0;
  const auto count = [&](std::string_view run, bool may_end_in_ipv4) {
    if (run.empty()) return true;
    std::size_t start = 0;
    for (;;) {
      const std::size_t colon = run.find(':', start);
      const std::string_view group = run.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
      if (colon == std::string_view::npos && may_end_in_ipv4 && group.find('.') != std::string_view::npos) {
        if (!valid_ipv4(group)) return false;
        groups += 2;
        return true;
      }
      if (group.empty() || group.size() > 4) return false;
      for (const char c : group) {
        if (!is_hex(c)) return false;
      }
      ++groups;
      if (colon == std::string_view::npos) return true;
      start = colon + 1;
    }
  };
  if (gap == std::string_view::npos) return count(text, true) && groups == 8;
  return count(text.substr(0, gap), false) && count(text.substr(gap + 2), true) && groups <= 7;
}

bool valid_port(std::string_view port) {
  long value = 0;
  for (const char c : port) {
    if (!is_digit(c)) return false;
    value = value * 10 + (c - '0');
    if (value > 65535) return false;
  }
  return true;
}

bool valid_authority(std::string_view authority) {
  if (const std::size_t at = authority.find('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos || !valid_ipv6(authority.substr(1, close - 1))) return false;
    const std::string_view after = authority.substr(close + 1);
    return after.empty() || (after.front() == ':' && valid_port(after.substr(1)));
  }
  const std::size_t colon = authority.find(':');
  return colon == std::string_view::npos || valid_port(authority.substr(colon + 1));
}

}  // namespace

bool is_valid_url(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || !valid_scheme(text.substr(0, colon))) return false;
  const std::string_view rest = text.substr(colon + 1);
  if (!valid_escapes(rest)) return false;
  if (!rest.starts_with("//")) return true;
  const std::string_view after_slashes = rest.substr(2);
  return valid_authority(after_slashes.substr(0, after_slashes.find_first_of("/?#")));
}

}  // namespace tandrel::shell
