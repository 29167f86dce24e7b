#include "tandrel/shell/asset_protocol.hpp"

#include <array>

#include "content_type.hpp"
#include "tandrel/platform.hpp"

namespace tandrel::shell {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%XY" becomes the byte XY; a "%" without two hex digits stays as it is.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_value(text[i + 1]);
      const int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

std::string asset_request_path(std::string_view request) {
  std::string_view path = request;
  path = path.substr(0, path.find('?'));
  path = path.substr(0, path.find('#'));
  if (ends_with(path, "/")) path.remove_suffix(1);
  const std::string decoded = platform::sanitize_utf8(percent_decode(path));
  if (decoded.empty()) return "index.html";
  return decoded.substr(1);
}

std::string asset_key(std::string_view path) {
  std::string key = "/";
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view component = path.substr(start, end - start);
    if (component == ".") {
      key += "./";
    } else if (component == "..") {
      key += "../";
    } else if (!component.empty()) {
      key += component;
      key += '/';
    }
    start = end + 1;
  }
  if (key != "/") key.pop_back();
  return key;
}

std::string asset_content_type(std::string_view path, std::span<const std::uint8_t> bytes) {
  if (ends_with(path, ".svg")) return "image/svg+xml";
  const std::optional<std::string_view> sniffed = sniff_content_type(bytes);
  if (sniffed && *sniffed != "text/plain") return std::string(*sniffed);
  return std::string(content_type_for_extension(path));
}

AssetResponse answer_asset_request(const Assets& assets, std::string_view request) {
  const std::string path = asset_request_path(request);
  const std::array<std::string, 4> keys = {asset_key(path), asset_key(path + ".html"),
                                           asset_key(path + "/index.html"), asset_key("index.html")};
  for (const std::string& key : keys) {
    std::optional<std::vector<std::uint8_t>> bytes = assets.get(key);
    if (!bytes) continue;
    AssetResponse response;
    response.content_type = asset_content_type(path, *bytes);
    if (ends_with(key, ".html")) {
      const std::string text = platform::sanitize_utf8(
          std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
      response.body.assign(text.begin(), text.end());
    } else {
      response.body = std::move(*bytes);
    }
    return response;
  }
  AssetResponse missing;
  missing.status = 500;
  missing.content_type = "text/plain";
  const std::string body = "asset not found: " + path;
  const auto bytes = as_bytes(body);
  missing.body.assign(bytes.begin(), bytes.end());
  return missing;
}

}  // namespace tandrel::shell
