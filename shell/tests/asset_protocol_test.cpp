// How a request of the web view is answered from the page's table: paths, fallbacks and types, over
// the table the build embeds (asset_protocol_packed_test.cpp has the tables packed at test time).
#include <gtest/gtest.h>

#include "tandrel/shell/asset_protocol.hpp"
#include "tandrel/shell/asset_table.hpp"
#include "test_support.hpp"

namespace tandrel::generated {
const shell::AssetTableData& fixture_page_assets();
}

namespace tandrel {
namespace {

using shell::answer_asset_request;
using shell::AssetResponse;

std::string fixture(std::string_view relative) {
  return testing::read_file(std::filesystem::path(FIXTURE_PAGE_DIR) / relative);
}
std::string body_text(const AssetResponse& response) { return {response.body.begin(), response.body.end()}; }

struct RequestCase {
  const char* request;
  const char* file;  // the fixture file whose bytes answer
  const char* content_type;
};

void PrintTo(const RequestCase& c, std::ostream* os) { *os << '"' << c.request << '"'; }

// The table compiled from the fixture page folder by the build's own embedding step.
class CompiledTable : public ::testing::TestWithParam<RequestCase> {};

TEST_P(CompiledTable, AnswersTheFileWithItsType) {
  const RequestCase& c = GetParam();
  const shell::AssetTable table(generated::fixture_page_assets());
  const AssetResponse response = answer_asset_request(table, c.request);
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.content_type, c.content_type);
  EXPECT_EQ(body_text(response), fixture(c.file));
}

INSTANTIATE_TEST_SUITE_P(
    RequestPaths, CompiledTable,
    ::testing::Values(
        // the root, with and without the document's name
        RequestCase{"", "index.html", "text/html"}, RequestCase{"/", "index.html", "text/html"},
        RequestCase{"/index.html", "index.html", "text/html"},
        // query and fragment are cut off, even when they hold a "/" or the other mark
        RequestCase{"/index.html?lang=en", "index.html", "text/html"},
        RequestCase{"/index.html#top", "index.html", "text/html"},
        RequestCase{"/assets/index-T3st_0k1.js?v=1#x", "assets/index-T3st_0k1.js", "text/javascript"},
        RequestCase{"/assets/index-T3st_0k1.css#a?b", "assets/index-T3st_0k1.css", "text/css"},
        // percent-escapes are decoded
        RequestCase{"/%69ndex.html", "index.html", "text/html"},
        RequestCase{"/assets%2Findex-T3st_0k1.js", "assets/index-T3st_0k1.js", "text/javascript"},
        RequestCase{"/notes/read%20me.txt", "notes/read me.txt", "text/plain"},
        // a trailing "/", doubled separators and "\" as a separator
        RequestCase{"/icon.svg/", "icon.svg", "image/svg+xml"},
        RequestCase{"/assets//index-T3st_0k1.js", "assets/index-T3st_0k1.js", "text/javascript"},
        RequestCase{"/assets\\index-T3st_0k1.js", "assets/index-T3st_0k1.js", "text/javascript"},
        // the path followed by ".html", then by "/index.html"
        RequestCase{"/page", "page.html", "text/html"}, RequestCase{"/sub", "sub/index.html", "text/html"},
        RequestCase{"/sub/", "sub/index.html", "text/html"},
        // a name the table lacks answers the entry document, typed from the bytes
        RequestCase{"/assets/index-Missing0.js", "index.html", "text/html"},
        RequestCase{"/settings", "index.html", "text/html"},
        RequestCase{"/assets/", "index.html", "text/html"},
        RequestCase{"/./index.html", "index.html", "text/html"},
        RequestCase{"/../index.html", "index.html", "text/html"},
        RequestCase{"/INDEX.HTML", "index.html", "text/html"},
        // ".svg" is typed by its name, whatever the bytes are
        RequestCase{"/missing.svg", "index.html", "image/svg+xml"}));

TEST(AssetRequest, PathAndKeySteps) {
  EXPECT_EQ(shell::asset_request_path(""), "index.html");
  EXPECT_EQ(shell::asset_request_path("/"), "index.html");
  EXPECT_EQ(shell::asset_request_path("//"), "");  // one trailing "/" only, then the leading one
  EXPECT_EQ(shell::asset_request_path("/a/b/?q"), "a/b");
  EXPECT_EQ(shell::asset_request_path("/%zz%4"), "%zz%4");  // broken escapes stay as they are
  EXPECT_EQ(shell::asset_request_path("/%FF.js"), "\xEF\xBF\xBD.js");

  EXPECT_EQ(shell::asset_key("index.html"), "/index.html");
  EXPECT_EQ(shell::asset_key("a\\b//c"), "/a/b/c");
  EXPECT_EQ(shell::asset_key("./a/../b"), "/./a/../b");
  EXPECT_EQ(shell::asset_key(""), "/");
  EXPECT_EQ(shell::asset_key("/"), "/");
}

struct TypeCase {
  const char* path;
  std::string bytes;
  const char* type;
};

TEST(AssetRequest, ContentTypeFromSignatureThenExtension) {
  const std::vector<TypeCase> cases = {
      {"a.js", "console.log(1)", "text/javascript"},
      {"a.mjs", "export {}", "text/javascript"},
      {"a.css", "body{}", "text/css"},
      {"a.html", "plain text", "text/html"},
      {"a.txt", "plain text", "text/plain"},
      {"a.json", "{}", "application/json"},
      {"noext", "bytes", "text/html"},
      // a name without a dot has no extension, even when the whole name reads like one
      {"txt", "plain text", "text/html"},
      {"assets/css", "body{}", "text/html"},
      {"v1.js/readme", "bytes", "text/html"},
      {"a.unknown", "bytes", "text/html"},
      // the signature wins over the name ...
      {"a.js", "<!DOCTYPE html><html></html>", "text/html"},
      {"a.css", "  \n<html lang=en>", "text/html"},
      {"a.js", std::string("\x89PNG\r\n\x1a\n....", 12), "image/png"},
      {"a.bin", "GIF89a...", "image/gif"},
      {"a.js", "<?xml version=\"1.0\"?>", "text/xml"},
      // ... except for ".svg", which never looks at the bytes
      {"a.svg", "<?xml version=\"1.0\"?><svg/>", "image/svg+xml"},
      {"a.svg", "<!DOCTYPE html><html>", "image/svg+xml"},
      // a tag needs a blank or ">" after it, so "<body" inside a script is not a document
      {"a.js", "<bodyguard", "text/javascript"},
  };
  for (const TypeCase& c : cases) {
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size());
    EXPECT_EQ(shell::asset_content_type(c.path, bytes), c.type) << c.path << " / " << c.bytes;
  }
}

}  // namespace
}  // namespace tandrel
