#include "content_type.hpp"

#include <array>
#include <utility>

namespace tandrel::shell {

namespace {

bool starts_with(std::span<const std::uint8_t> bytes, std::string_view prefix) {
  if (bytes.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (bytes[i] != static_cast<std::uint8_t>(prefix[i])) return false;
  }
  return true;
}

char upper(std::uint8_t c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); }

// An HTML document opens, after white space, with one of these tags followed by a blank or ">".
bool looks_like_html(std::span<const std::uint8_t> bytes) {
  static constexpr std::array<std::string_view, 17> openings = {
      "<!DOCTYPE HTML", "<HTML", "<HEAD", "<SCRIPT", "<IFRAME", "<H1",    "<DIV", "<FONT", "<TABLE",
      "<A",             "<STYLE", "<TITLE", "<B",      "<BODY",   "<BR",   "<P",   "<!--"};
  std::size_t start = 0;
  while (start < bytes.size() &&
         (bytes[start] == ' ' || bytes[start] == '\t' || bytes[start] == '\n' || bytes[start] == '\r')) {
    ++start;
  }
  const auto rest = bytes.subspan(start);
  for (const std::string_view opening : openings) {
    if (rest.size() <= opening.size()) continue;
    bool equal = true;
    for (std::size_t i = 0; i < opening.size() && equal; ++i) equal = upper(rest[i]) == opening[i];
    const std::uint8_t after = rest[opening.size()];
    if (equal && (after == ' ' || after == '>')) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string_view> sniff_content_type(std::span<const std::uint8_t> bytes) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> signatures = {{
      {"\x89PNG\r\n\x1a\n", "image/png"},
      {"\xff\xd8\xff", "image/jpeg"},
      {"GIF8", "image/gif"},
      {std::string_view("\0\0\1\0", 4), "image/x-icon"},
      {"wOFF", "font/woff"},
      {"wOF2", "font/woff2"},
      {"%PDF", "application/pdf"},
      {"<?xml ", "text/xml"},
  }};
  for (const auto& [signature, type] : signatures) {
    if (starts_with(bytes, signature)) return type;
  }
  if (bytes.size() >= 12 && starts_with(bytes, "RIFF") && starts_with(bytes.subspan(8), "WEBP")) return "image/webp";
  if (looks_like_html(bytes)) return "text/html";
  return std::nullopt;
}

std::string_view content_type_for_extension(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> types = {{
      {"js", "text/javascript"},   {"mjs", "text/javascript"}, {"css", "text/css"},
      {"html", "text/html"},       {"svg", "image/svg+xml"},   {"json", "application/json"},
      {"png", "image/png"},        {"jpg", "image/jpeg"},      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},        {"webp", "image/webp"},     {"ico", "image/x-icon"},
      {"woff", "font/woff"},       {"woff2", "font/woff2"},    {"txt", "text/plain"},
      {"wasm", "application/wasm"},
  }};
  const std::size_t slash = path.find_last_of("/\\");
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return "text/html";
  const std::string_view extension = name.substr(dot + 1);
  for (const auto& [ext, type] : types) {
    if (ext == extension) return type;
  }
  return "text/html";
}

}  // namespace tandrel::shell
