// How a request of the web view is answered from tables packed at test time by the asset
// embedder's own code: the status 500 of a table without an entry document, the text form of HTML,
// a broken stream.
#include <gtest/gtest.h>

#include "packed_table.hpp"
#include "tandrel/shell/asset_protocol.hpp"
#include "test_support.hpp"

namespace tandrel {
namespace {

using shell::answer_asset_request;
using shell::AssetResponse;

// Copies the body bytes into a string one byte per char, without decoding, so the expectations can
// compare it with literals.
std::string body_text(const AssetResponse& response) { return {response.body.begin(), response.body.end()}; }

// A table without an entry document: the one way to reach status 500.
TEST(AssetRequest, MissingEntryDocumentAnswers500WithThePath) {
  testing::TempDir dir;
  testing::write_file(dir / "index.html", "<!doctype html><html></html>");
  testing::write_file(dir / "app.js", "1");
  testing::PackedTable packed = testing::PackedTable::of_folder(dir.path());
  // Removes the entry document from the packed copy, then rebuilds the slots and the seed from a
  // perfect hash over "/app.js" alone, so the lookup of the remaining file still lands on its
  // entry.
  std::erase_if(packed.packed().files, [](const tools::PackedFile& f) { return f.key == "/index.html"; });
  packed.packed().slots = tools::perfect_hash(std::vector<std::string>{"/app.js"}).slots;
  packed.packed().seed = tools::perfect_hash(std::vector<std::string>{"/app.js"}).seed;
  const testing::PackedTable without_index(tools::PackedAssets(packed.packed()));

  const struct {
    const char* request;
    const char* body;
  } cases[] = {{"/", "asset not found: index.html"},
               {"/nothing/here?x", "asset not found: nothing/here"},
               {"/%FF", "asset not found: \xEF\xBF\xBD"}};
  // The body names the request path after the query is cut off and escapes are decoded: "/"
  // becomes "index.html", and the broken "%FF" becomes the three bytes of U+FFFD.
  for (const auto& c : cases) {
    const AssetResponse response = answer_asset_request(without_index.table(), c.request);
    EXPECT_EQ(response.status, 500) << c.request;
    EXPECT_EQ(response.content_type, "text/plain") << c.request;
    EXPECT_EQ(body_text(response), c.body) << c.request;
  }
  // The file that is still present answers 200, so each 500 above comes from the missing entry
  // document and not from a broken table.
  EXPECT_EQ(answer_asset_request(without_index.table(), "/app.js").status, 200);
}

TEST(AssetRequest, HtmlIsPassedOnAsUtf8TextOtherFilesAsBytes) {
  testing::TempDir dir;
  testing::write_file(dir / "index.html", "<!doctype html><p>caf\xE9</p>");
  testing::write_file(dir / "data.js", "x\xE9y");
  testing::PackedTable packed = testing::PackedTable::of_folder(dir.path());
  // The lone byte 0xE9 is not valid UTF-8, so in HTML it comes back as the bytes of U+FFFD, while
  // the same byte in the script below passes through unchanged.
  EXPECT_EQ(body_text(answer_asset_request(packed.table(), "/")), "<!doctype html><p>caf\xEF\xBF\xBD</p>");
  EXPECT_EQ(body_text(answer_asset_request(packed.table(), "/data.js")), "x\xE9y");
}

TEST(AssetRequest, BrokenStreamFallsBackToTheEntryDocument) {
  testing::TempDir dir;
  testing::write_file(dir / "index.html", "<!doctype html><html></html>");
  testing::write_file(dir / "app.js", std::string(4096, 'a'));
  testing::PackedTable packed = testing::PackedTable::of_folder(dir.path());
  for (auto& file : packed.packed().files) {
    // Three bytes are too few to decode, so the request for this file gets the entry document with
    // status 200 and the type text/html rather than an error.
    if (file.key == "/app.js") file.stored.resize(3);
  }
  const testing::PackedTable broken(tools::PackedAssets(packed.packed()));
  const AssetResponse response = answer_asset_request(broken.table(), "/app.js");
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.content_type, "text/html");
  EXPECT_EQ(body_text(response), "<!doctype html><html></html>");
}

}  // namespace
}  // namespace tandrel
