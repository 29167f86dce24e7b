// What the framework is built from: the application's configuration, its page files, its
// default window icon, its package information and the page's access table.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tandrel/shell/access.hpp"
#include "tandrel/shell/assets.hpp"

namespace tandrel::shell {

struct WindowConfig {
  std::string label = "main";
  std::string title;
  std::string url = "index.html";  // a page of the embedded assets
  int width = 800;                  // logical pixels
  int height = 600;
  std::optional<int> min_width;
  std::optional<int> min_height;
  bool resizable = true;
};

// What the framework reads of the configuration. No content security policy is configured, so
// responses carry no policy header.
struct Config {
  std::string product_name;  // the dialogs' title
  std::string identifier;    // reverse-domain; names the web view's data folder
  std::vector<WindowConfig> windows;
};

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre_release;
  std::string build;
  bool operator==(const SemVer&) const = default;
};
// A semantic version ("1.2.3", "1.2.3-rc.1+b5"); nullopt when the text is none.
std::optional<SemVer> parse_semver(std::string_view text);

// Whether the text is an absolute URL that parses (the development server address must be one).
bool is_valid_url(std::string_view text);

// What the framework answers its application name and version with.
struct PackageInfo {
  std::string name;
  SemVer version;
};

// A 16 x 16 image, 4 bytes per pixel (red, green, blue, alpha), rows from top to bottom.
struct Icon {
  static constexpr int size = 16;
  std::array<std::uint8_t, size * size * 4> rgba{};
};

struct Context {
  Config config;
  std::unique_ptr<Assets> assets;
  Icon default_window_icon;
  PackageInfo package_info;
  AccessTable access;
};

}  // namespace tandrel::shell
