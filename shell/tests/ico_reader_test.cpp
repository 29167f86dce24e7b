// Reading the 16 x 16 image of an icon file, as the build does for the default window icon.
#include <gtest/gtest.h>

#include "ico_reader.hpp"

namespace tandrel {
namespace {

void put16(std::vector<std::uint8_t>& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  put16(b, v & 0xffff);
  put16(b, v >> 16);
}

// An icon file with one `size` x `size` 32-bit bitmap whose pixel (x, y) is (x, y, 200, 255 - x)
// in RGBA, laid out as bitmaps are: rows bottom-up, bytes blue, green, red, alpha.
std::vector<std::uint8_t> ico_with_bitmap(int size, int bits = 32) {
  std::vector<std::uint8_t> image;
  put32(image, 40);
  put32(image, static_cast<std::uint32_t>(size));
  put32(image, static_cast<std::uint32_t>(size * 2));
  put16(image, 1);
  put16(image, static_cast<std::uint32_t>(bits));
  for (int i = 0; i < 6; ++i) put32(image, 0);
  for (int row = size - 1; row >= 0; --row) {
    for (int x = 0; x < size; ++x) {
      image.push_back(200);
      image.push_back(static_cast<std::uint8_t>(row));
      image.push_back(static_cast<std::uint8_t>(x));
      image.push_back(static_cast<std::uint8_t>(255 - x));
    }
  }
  image.resize(image.size() + static_cast<std::size_t>(4 * size));  // AND mask
  std::vector<std::uint8_t> ico;
  put16(ico, 0);
  put16(ico, 1);
  put16(ico, 1);
  ico.push_back(static_cast<std::uint8_t>(size));
  ico.push_back(static_cast<std::uint8_t>(size));
  put16(ico, 0);
  put16(ico, 1);
  put16(ico, 32);
  put32(ico, static_cast<std::uint32_t>(image.size()));
  put32(ico, 22);
  ico.insert(ico.end(), image.begin(), image.end());
  return ico;
}

TEST(IcoReader, BitmapRowsComeOutTopDownInRgba) {
  const auto rgba = tools::ico_image_rgba(ico_with_bitmap(16), 16);
  ASSERT_TRUE(rgba) << rgba.error();
  ASSERT_EQ(rgba->size(), 1024u);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const std::size_t at = static_cast<std::size_t>((y * 16 + x) * 4);
      ASSERT_EQ((*rgba)[at], x) << x << "," << y;
      ASSERT_EQ((*rgba)[at + 1], y) << x << "," << y;
      ASSERT_EQ((*rgba)[at + 2], 200);
      ASSERT_EQ((*rgba)[at + 3], 255 - x);
    }
  }
}

TEST(IcoReader, RefusesWhatItCannotRead) {
  EXPECT_FALSE(tools::ico_image_rgba(ico_with_bitmap(24), 16));  // no 16 x 16 image
  EXPECT_FALSE(tools::ico_image_rgba(ico_with_bitmap(16, 24), 16));  // not 32-bit
  auto cut = ico_with_bitmap(16);
  cut.resize(cut.size() - 200);
  EXPECT_FALSE(tools::ico_image_rgba(cut, 16));
  auto png = ico_with_bitmap(16);
  const std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::copy(std::begin(signature), std::end(signature), png.begin() + 22);
  const auto refused = tools::ico_image_rgba(png, 16);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("bitmap"), std::string::npos) << refused.error();
  EXPECT_FALSE(tools::ico_image_rgba(std::vector<std::uint8_t>{1, 2, 3}, 16));
}

}  // namespace
}  // namespace tandrel
