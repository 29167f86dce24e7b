// The UTF-16 conversion of the Windows platform layer, tested on every platform.
#include "tandrel/platform.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tandrel {
namespace {

using platform::is_valid_utf16;
using platform::utf16_from_utf8;
using platform::utf8_from_utf16;

TEST(Utf16Test, TextRoundTripsThroughEveryEncodedLength) {
  const std::string texts[] = {
      "",
      "WeChat Files",
      "caf\xC3\xA9",                      // 2 bytes
      "\xE5\xBE\xAE\xE4\xBF\xA1",          // 微信, 3 bytes each
      "\xF0\x9F\x98\x80 \xF0\x90\x80\x80",  // U+1F600 and U+10000: surrogate pairs
      "\xEF\xBF\xBF\xF4\x8F\xBF\xBF",      // U+FFFF and U+10FFFF, the ends of the ranges
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const std::u16string units = utf16_from_utf8(text);
    EXPECT_TRUE(is_valid_utf16(units));
    EXPECT_EQ(utf8_from_utf16(units), text);
  }
  EXPECT_EQ(utf16_from_utf8("\xF0\x9F\x98\x80"), (std::u16string{0xD83D, 0xDE00}));
  EXPECT_EQ(utf16_from_utf8("\xE5\xBE\xAE"), std::u16string{0x5FAE});
}

TEST(Utf16Test, UnpairedSurrogatesBecomeTheReplacementCharacter) {
  const std::string R = "\xEF\xBF\xBD";
  struct Case {
    std::u16string units;
    std::string text;
  };
  const Case cases[] = {
      {{u'a', 0xD800}, "a" + R},                     // high surrogate at the end
      {{0xDC00, u'b'}, R + "b"},                     // low surrogate first
      {{0xD800, 0xD800, 0xDC00}, R + "\xF0\x90\x80\x80"},  // a lone high one before a pair
      {{0xDBFF, u'x', 0xDFFF}, R + "x" + R},         // the halves apart
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(is_valid_utf16(c.units));
    EXPECT_EQ(utf8_from_utf16(c.units), c.text);
  }
}

TEST(Utf16Test, InvalidUtf8BecomesOneReplacementPerMaximalInvalidPart) {
  EXPECT_EQ(utf16_from_utf8("a\xFF" "b"), (std::u16string{u'a', 0xFFFD, u'b'}));
  EXPECT_EQ(utf16_from_utf8("\xE5\xBE"), std::u16string{0xFFFD});                 // cut short
  EXPECT_EQ(utf16_from_utf8("\xED\xA0\x80"), (std::u16string{0xFFFD, 0xFFFD, 0xFFFD}));  // encoded surrogate
  EXPECT_EQ(utf16_from_utf8("\xC0\xAF"), (std::u16string{0xFFFD, 0xFFFD}));        // overlong
}

}  // namespace
}  // namespace tandrel
