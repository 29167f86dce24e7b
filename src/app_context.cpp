/*
 * Builds the shell's start-up context from compiled-in constants: one main window, the parsed
 * version, the generated page assets and window icon, and the page grants. The version and the
 * development address are checked before anything else is built, so a bad constant returns an
 * error early.
 */
#include "app_context.hpp"

#include <memory>

#include "page_grants.hpp"
#include "tandrel/product.hpp"
#include "tandrel/shell/asset_table.hpp"

namespace tandrel::generated {
// Made by the build from dist/ and from the 16 x 16 image of icons/icon.ico.
const shell::AssetTableData& page_assets();
shell::Icon default_window_icon();
}  // namespace tandrel::generated

namespace tandrel {

namespace {

// Logical sizes: the window opens at 960 x 760 and can shrink no further than 720 x 540.
shell::WindowConfig main_window() {
  shell::WindowConfig window;
  window.label = "main";
  window.title = std::string(PRODUCT_NAME);
  window.url = "index.html";
  window.width = 960;
  window.height = 760;
  window.min_width = 720;
  window.min_height = 540;
  return window;
}

}  // namespace

Result<AppContext> build_context() {
  AppContext context;
  shell::Config& config = context.config;
  config.product_name = std::string(PRODUCT_NAME);
  config.identifier = std::string(APP_IDENTIFIER);
  config.windows = {main_window()};

  const auto version = shell::parse_semver(APP_VERSION);
  if (!version) {
    return std::unexpected(error_kind::Message{"invalid version in the configuration: " + std::string(APP_VERSION)});
  }
  if (!shell::is_valid_url(DEV_SERVER_URL)) {
    return std::unexpected(error_kind::Message{"invalid development server address: " + std::string(DEV_SERVER_URL)});
  }

  context.assets = std::make_unique<shell::AssetTable>(generated::page_assets());
  context.default_window_icon = generated::default_window_icon();
  // Dereferenced only after the check above has shown that the version parsed.
  context.package_info = {std::string(PRODUCT_NAME), *version};
  // TRY returns any error from page_grants out of build_context as it is.
  context.access = TRY(page_grants());
  return context;
}

}  // namespace tandrel
