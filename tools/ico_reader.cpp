#include "ico_reader.hpp"

namespace tandrel::tools {

namespace {

std::uint32_t le16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at] | (b[at + 1] << 8));
}
std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
  return le16(b, at) | (le16(b, at + 2) << 16);
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> ico_image_rgba(std::span<const std::uint8_t> ico, int size) {
  if (ico.size() < 6 || le16(ico, 0) != 0 || le16(ico, 2) != 1) return std::unexpected(std::string("not an icon file"));
  const std::uint32_t count = le16(ico, 4);
  if (ico.size() < 6 + 16 * static_cast<std::size_t>(count)) return std::unexpected(std::string("icon directory cut short"));
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t dir = 6 + 16 * static_cast<std::size_t>(i);
    const int width = ico[dir] == 0 ? 256 : ico[dir];
    const int height = ico[dir + 1] == 0 ? 256 : ico[dir + 1];
    if (width != size || height != size) continue;
    const std::size_t length = le32(ico, dir + 8);
    const std::size_t offset = le32(ico, dir + 12);
    if (offset > ico.size() || length > ico.size() - offset) return std::unexpected(std::string("icon image out of bounds"));
    const auto image = ico.subspan(offset, length);
    if (image.size() < 40 || le32(image, 0) != 40) {
      return std::unexpected("the " + std::to_string(size) + "x" + std::to_string(size) +
                             " image is not stored as a bitmap");
    }
    const auto bmp_width = static_cast<std::int32_t>(le32(image, 4));
    const auto bmp_height = static_cast<std::int32_t>(le32(image, 8));  // image and mask together
    const std::uint32_t bits = le16(image, 14);
    const std::uint32_t compression = le32(image, 16);
    if (bmp_width != size || bmp_height != 2 * size || bits != 32 || compression != 0) {
      return std::unexpected(std::string("the icon bitmap must be 32-bit and uncompressed"));
    }
    const std::size_t pixels = static_cast<std::size_t>(size) * static_cast<std::size_t>(size);
    if (image.size() < 40 + pixels * 4) return std::unexpected(std::string("icon bitmap cut short"));
    std::vector<std::uint8_t> rgba(pixels * 4);
    for (int row = 0; row < size; ++row) {
      // Bitmap rows run from the bottom up, each pixel blue, green, red, alpha.
      const std::size_t source = 40 + static_cast<std::size_t>(size - 1 - row) * static_cast<std::size_t>(size) * 4;
      for (int col = 0; col < size; ++col) {
        const std::size_t s = source + static_cast<std::size_t>(col) * 4;
        const std::size_t d = (static_cast<std::size_t>(row) * static_cast<std::size_t>(size) + static_cast<std::size_t>(col)) * 4;
        rgba[d] = image[s + 2];
        rgba[d + 1] = image[s + 1];
        rgba[d + 2] = image[s];
        rgba[d + 3] = image[s + 3];
      }
    }
    return rgba;
  }
  return std::unexpected("the icon file has no " + std::to_string(size) + "x" + std::to_string(size) + " image");
}

}  // namespace tandrel::tools
