// Reads one image of an ICO file as RGBA.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace tandrel::tools {

// The `size` x `size` image of the icon file, 4 bytes per pixel (red, green, blue, alpha), rows
// from top to bottom. The image must be stored as a 32-bit bitmap (PNG-coded images are not read).
std::expected<std::vector<std::uint8_t>, std::string> ico_image_rgba(std::span<const std::uint8_t> ico, int size);

}  // namespace tandrel::tools
