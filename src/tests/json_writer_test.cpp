/*
 * Checks that JsonWriter emits compact JSON: no spaces, a comma before each member after the
 * first, fields in call order, and escapes for quotes, backslashes, newlines and control bytes.
 * Non-ASCII bytes and raw text pass through unchanged, and nlohmann::json reads the output back.
 */
#include "page_contract/json_writer.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>

namespace tandrel {
namespace {

TEST(JsonWriterTest, NestedRecordsKeepFieldOrderAndCommas) {
  JsonWriter out;
  out.begin_object();
  // write_scan_id_field emits the key scanId first; a negative id is written as a plain signed
  // number.
  write_scan_id_field(out, -7);
  out.field("name", "a\"b\\c\n\x01é")
      .field("max", std::numeric_limits<std::uint64_t>::max())
      .field("ok", true)
      .field("none", std::optional<std::string>())
      .field("list", std::vector<std::string>{"x", "y"})
      .key("empty")
      .begin_array()
      .end_array()
      .key("inner")
      .begin_object()
      .field("n", std::int64_t{0})
      .end_object()
      .key("raw")
      .raw("{\"k\":1}")
      .end_object();
  EXPECT_EQ(out.text(),
            "{\"scanId\":-7,\"name\":\"a\\\"b\\\\c\\n\\u0001é\",\"max\":18446744073709551615,\"ok\":true,"
            "\"none\":null,\"list\":[\"x\",\"y\"],\"empty\":[],\"inner\":{\"n\":0},\"raw\":{\"k\":1}}");
  // And a JSON reader reads back what was written.
  const auto parsed = nlohmann::json::parse(out.text());
  EXPECT_EQ(parsed["name"], "a\"b\\c\n\x01é");
  EXPECT_EQ(parsed["list"][1], "y");
}

TEST(JsonWriterTest, ArrayOfObjects) {
  JsonWriter out;
  out.begin_array();
  // Each object after the first in the array must be preceded by a comma, and no comma may open an
  // object.
  for (int i = 0; i < 3; ++i) out.begin_object().field("i", std::int64_t{i}).end_object();
  out.end_array();
  EXPECT_EQ(out.text(), "[{\"i\":0},{\"i\":1},{\"i\":2}]");
}

}  // namespace
}  // namespace tandrel
