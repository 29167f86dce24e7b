// The page-file table: packing, perfect-hash lookup, decoding, hashes.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "brotli_decode.hpp"
#include "packed_table.hpp"
#include "test_support.hpp"

namespace tandrel {
namespace {

using testing::PackedTable;
using testing::TempDir;
using testing::write_file;

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// About 2000 near-identical lines make the script large and repetitive enough to compress to under
// a quarter of its size, which the stored-size check below relies on.
std::string big_script() {
  std::string js = "export function main(){\n";
  for (int i = 0; i < 2000; ++i) js += "  console.log('line " + std::to_string(i) + "');\n";
  return js + "}\n";
}

// A built page as the page build lays it out.
void write_page(const TempDir& dir) {
  write_file(dir / "index.html",
             "<!doctype html>\n<html><head><link rel=\"icon\" href=\"/tandrel.svg\">"
             "<script type=\"module\" src=\"/assets/index-AbC12_xY.js\"></script>"
             "<link rel=\"stylesheet\" href=\"/assets/index-Qw3rTy00.css\"></head><body></body></html>\n");
  write_file(dir / "assets/index-AbC12_xY.js", big_script());
  write_file(dir / "assets/index-Qw3rTy00.css", "body { margin: 0; }\n");
  write_file(dir / "tandrel.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>\n");
  write_file(dir / "spare.svg", "<?xml version=\"1.0\"?><svg xmlns=\"http://www.w3.org/2000/svg\"/>\n");
}

TEST(AssetTable, EveryFileDecodesToItsBytesUnderItsKey) {
  TempDir dir;
  write_page(dir);
  PackedTable packed = PackedTable::of_folder(dir.path());
  const auto& table = packed.table();

  std::vector<std::string> keys;
  for (const auto& entry : table.entries()) keys.emplace_back(entry.key);
  // Entries come in byte order of their keys, so "/assets/…" sorts before "/index.html" because
  // 'a' < 'i'.
  EXPECT_EQ(keys, (std::vector<std::string>{"/assets/index-AbC12_xY.js", "/assets/index-Qw3rTy00.css",
                                            "/index.html", "/spare.svg", "/tandrel.svg"}));
  for (const auto& key : keys) {
    const auto decoded = table.get(key);
    ASSERT_TRUE(decoded) << key;
    // Dropping the leading "/" of the key gives the path relative to the page folder.
    EXPECT_EQ(*decoded, bytes_of(testing::read_file(dir / key.substr(1)))) << key;
  }
  // The bundle is stored compressed, not as it is.
  const auto* js = table.find("/assets/index-AbC12_xY.js");
  ASSERT_NE(js, nullptr);
  // The stored bytes must take less than a quarter of the source's size.
  EXPECT_LT(js->stored.size() * 4, big_script().size());
}

TEST(AssetTable, LookupIsExactByteForByte) {
  TempDir dir;
  write_page(dir);
  PackedTable packed = PackedTable::of_folder(dir.path());
  // Each near miss differs from a real key by case, by a missing, trailing or doubled "/", by a
  // trailing space, or by naming a folder or the root, and none of them may match.
  for (const char* near_miss : {"index.html", "/INDEX.HTML", "/index.htm", "/index.html/", "/index.html ",
                                "//index.html", "/assets", "", "/"}) {
    EXPECT_FALSE(packed.table().get(near_miss)) << near_miss;
    EXPECT_EQ(packed.table().find(near_miss), nullptr) << near_miss;
  }
  // A key sharing the first bytes with a real one but longer.
  EXPECT_FALSE(packed.table().get(std::string_view("/index.html\0", 12)));
}

TEST(AssetTable, EachGetDecodesAgainIntoItsOwnBuffer) {
  TempDir dir;
  write_page(dir);
  PackedTable packed = PackedTable::of_folder(dir.path());
  auto first = packed.table().get("/assets/index-Qw3rTy00.css");
  auto second = packed.table().get("/assets/index-Qw3rTy00.css");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, *second);
  // Different data pointers show that each get returns a newly decoded vector rather than a shared
  // one.
  EXPECT_NE(first->data(), second->data());
  (*first)[0] = 'X';  // changing one answer leaves the table as it was
  EXPECT_EQ(*packed.table().get("/assets/index-Qw3rTy00.css"), *second);
}

TEST(AssetTable, BrokenStreamAnswersNothing) {
  TempDir dir;
  write_page(dir);
  PackedTable packed = PackedTable::of_folder(dir.path());
  auto& files = packed.packed().files;
  const auto css = std::ranges::find(files, std::string("/assets/index-Qw3rTy00.css"), &tools::PackedFile::key);
  ASSERT_NE(css, files.end());
  // Halving the stored stream leaves it unfinished, so only this entry stops decoding; other
  // entries still answer.
  css->stored.resize(css->stored.size() / 2);  // cut short
  PackedTable cut(tools::PackedAssets(packed.packed()));
  EXPECT_FALSE(cut.table().get("/assets/index-Qw3rTy00.css"));
  EXPECT_TRUE(cut.table().get("/index.html"));
}

TEST(BrotliDecode, RejectsGarbageTruncationAndTrailingBytes) {
  const auto stream = tools::brotli_compress(bytes_of(big_script()));
  ASSERT_TRUE(stream);
  ASSERT_TRUE(shell::brotli_decode(*stream));
  EXPECT_EQ(*shell::brotli_decode(*stream), bytes_of(big_script()));

  auto truncated = *stream;
  // Dropping the last byte and appending a zero byte are both rejected, so a stream must end
  // exactly at the end of its input.
  truncated.pop_back();
  EXPECT_FALSE(shell::brotli_decode(truncated));
  auto trailing = *stream;
  trailing.push_back(0);
  EXPECT_FALSE(shell::brotli_decode(trailing));
  EXPECT_FALSE(shell::brotli_decode(bytes_of("certainly not brotli")));

  // Empty input must still compress to a valid stream whose decoding is an empty vector, which is
  // distinct from a failed decode.
  const auto empty = tools::brotli_compress({});
  ASSERT_TRUE(empty);
  ASSERT_TRUE(shell::brotli_decode(*empty));
  EXPECT_TRUE(shell::brotli_decode(*empty)->empty());
}

TEST(AssetTable, ScriptHashIsTheSha256OfTheDecodedBundle) {
  // A known digest: SHA-256("abc").
  EXPECT_EQ(tools::sha256_csp_hash(bytes_of("abc")), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");

  TempDir dir;
  write_page(dir);
  PackedTable packed = PackedTable::of_folder(dir.path());
  const auto hashes = packed.table().csp_hashes("/index.html");
  ASSERT_EQ(hashes.size(), 1u);
  EXPECT_EQ(hashes[0].kind, shell::CspHash::Kind::Script);
  // 53 characters: "'sha256-" is 8, the base64 of the 32 digest bytes is 44, and the closing quote
  // is 1.
  EXPECT_EQ(hashes[0].text.size(), 53u);
  const auto bundle = packed.table().get("/assets/index-AbC12_xY.js");
  ASSERT_TRUE(bundle);
  EXPECT_EQ(hashes[0].text, tools::sha256_csp_hash(*bundle));
  // No page has hashes of its own: any key gives the global ones alone.
  EXPECT_EQ(packed.table().csp_hashes("/other.html").size(), 1u);
}

TEST(AssetTable, PerfectHashGivesEveryKeyItsOwnSlot) {
  std::vector<std::string> keys;
  // Forty keys, with numbers spaced by a multiple of 7919, all sharing the same prefix and suffix.
  for (int i = 0; i < 40; ++i) keys.push_back("/assets/chunk-" + std::to_string(i * 7919) + ".js");
  const tools::PerfectHash hash = tools::perfect_hash(keys);
  ASSERT_FALSE(hash.slots.empty());
  // x & (x - 1) is zero only for zero or a power of two, and the set is not empty, so masking with
  // size - 1 picks a slot.
  EXPECT_EQ(hash.slots.size() & (hash.slots.size() - 1), 0u) << "power of two";
  std::set<std::size_t> used;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // The slot chosen by masking the seeded hash must hold this key's index, and the distinct-slot
    // count below shows no two keys share a slot.
    const std::size_t slot = shell::asset_key_hash(keys[i], hash.seed) & (hash.slots.size() - 1);
    EXPECT_EQ(hash.slots[slot], static_cast<std::int32_t>(i));
    used.insert(slot);
  }
  EXPECT_EQ(used.size(), keys.size());
  // The seed changes the hash, so the search has something to choose.
  EXPECT_NE(shell::asset_key_hash("/index.html", 0), shell::asset_key_hash("/index.html", 1));
}

TEST(AssetPack, FolderWithoutEntryDocumentIsRefusedClearly) {
  TempDir dir;
  // The "dist" folder does not exist yet, so the error must say it is missing and name the build
  // command.
  const auto missing = tools::pack_asset_folder(dir / "dist");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("is missing"), std::string::npos) << missing.error();
  EXPECT_NE(missing.error().find("npm run build"), std::string::npos) << missing.error();

  // Now the folder exists but has no entry document, and the error must name index.html.
  write_file(dir / "dist/assets/index-1.js", "1");
  const auto no_index = tools::pack_asset_folder(dir / "dist");
  ASSERT_FALSE(no_index);
  EXPECT_NE(no_index.error().find("index.html"), std::string::npos) << no_index.error();
}

TEST(AssetPack, CppLiteralsKeepEveryByte) {
  EXPECT_EQ(tools::cpp_string_literal("/a b.js"), "\"/a b.js\"");
  // Quotes, backslashes, trigraph starts, control and high bytes become octal escapes.
  EXPECT_EQ(tools::cpp_string_literal("\"\\?\n\xff" "1"), "\"\\042\\134\\077\\012\\3771\"");
  // Each byte becomes a two-digit lowercase hex value followed by a comma, including the last one.
  EXPECT_EQ(tools::cpp_byte_list(bytes_of("\x01\xab")), "0x01,0xab,");
}

}  // namespace
}  // namespace tandrel
