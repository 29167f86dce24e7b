// The compiled-in configuration: identity, the window "main", package information, the page's
// files as the build embedded them from dist/, and the window icon from icons/icon.ico.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app_context.hpp"
#include "ico_reader.hpp"
#include "tandrel/page_contract.hpp"
#include "tandrel/shell/asset_protocol.hpp"

namespace tandrel {
namespace {

// The assertion stops the test with the formatted error before any member of a failed result is
// read.
TEST(AppContext, ConfigurationValues) {
  const auto context = build_context();
  ASSERT_TRUE(context) << format_core_error(context.error());
  const shell::Config& config = context->config;
  EXPECT_EQ(config.product_name, "Tandrel");
  EXPECT_EQ(config.identifier, "com.corvale.tandrel");
  ASSERT_EQ(config.windows.size(), 1u);
  const shell::WindowConfig& main = config.windows[0];
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.title, "Tandrel");
  EXPECT_EQ(main.url, "index.html");
  EXPECT_EQ(main.width, 960);
  EXPECT_EQ(main.height, 760);
  EXPECT_EQ(main.min_width, 720);
  EXPECT_EQ(main.min_height, 540);
  EXPECT_TRUE(main.resizable);

  const shell::PackageInfo& package = context->package_info;
  EXPECT_EQ(package.name, "Tandrel");
  EXPECT_EQ(package.version, (shell::SemVer{0, 1, 0, "", ""}));
  // The configuration grants 90 operation names; adding or removing a grant changes this count.
  EXPECT_EQ(context->access.allowed.size(), 90u);
}

TEST(AppContext, EmbeddedPageIsTheBuiltDistFolder) {
  const auto context = build_context();
  ASSERT_TRUE(context);
  const shell::Assets& assets = *context->assets;
  std::size_t scripts = 0, styles = 0;
  for (const shell::AssetEntry& entry : assets.entries()) {
    // Keys begin with a slash, which substr(1) drops so that the key joins PAGE_DIR as a relative
    // path; "/index.html" is read from PAGE_DIR/index.html and must match it byte for byte.
    const std::filesystem::path file = std::filesystem::path(PAGE_DIR) / std::string(entry.key.substr(1));
    std::ifstream in(file, std::ios::binary);
    ASSERT_TRUE(in) << "embedded " << entry.key << " has no file in dist/";
    const std::vector<std::uint8_t> on_disk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(assets.get(entry.key), on_disk) << entry.key;
    // Exactly one hashed script and one hashed stylesheet under /assets/index- are required, so a
    // leftover bundle from an earlier build in dist/ fails here.
    scripts += entry.key.starts_with("/assets/index-") && entry.key.ends_with(".js");
    styles += entry.key.starts_with("/assets/index-") && entry.key.ends_with(".css");
  }
  EXPECT_EQ(scripts, 1u);
  EXPECT_EQ(styles, 1u);
  // A request for "/" must serve the bytes of "/index.html" as text/html.
  const auto root = shell::answer_asset_request(assets, "/");
  EXPECT_EQ(root.status, 200);
  EXPECT_EQ(root.content_type, "text/html");
  EXPECT_EQ(assets.get("/index.html"), root.body);
  EXPECT_EQ(assets.csp_hashes("/index.html").size(), 1u);
}

TEST(AppContext, DefaultWindowIconIsTheSixteenPixelImage) {
  const auto context = build_context();
  ASSERT_TRUE(context);
  std::ifstream in(ICON_FILE, std::ios::binary);
  const std::vector<std::uint8_t> ico((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto rgba = tools::ico_image_rgba(ico, 16);
  ASSERT_TRUE(rgba) << rgba.error();
  const auto& icon = context->default_window_icon.rgba;
  // A 16 by 16 image at four bytes per pixel is 1024 bytes.
  EXPECT_EQ(icon.size(), 1024u);
  EXPECT_TRUE(std::equal(icon.begin(), icon.end(), rgba->begin(), rgba->end()));
  // Pixel (8, 8) starts at byte (8 * 16 + 8) * 4 = 544, and the + 3 selects its alpha byte, byte
  // 547.
  EXPECT_GT(icon[(8 * 16 + 8) * 4 + 3], 0) << "the centre of the icon is not transparent";
}

}  // namespace
}  // namespace tandrel
