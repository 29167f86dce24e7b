// The QR code of the product page, drawn as an SVG document the page inserts as markup.
#pragma once

#include <string>
#include <string_view>

#include "tandrel/errors.hpp"

namespace tandrel {

inline constexpr int QR_QUIET_ZONE = 4;         // modules of light border on every side
inline constexpr int QR_MIN_IMAGE_SIZE = 140;   // pixels
inline constexpr std::string_view QR_DARK_COLOUR = "#1c1917";
inline constexpr std::string_view QR_LIGHT_COLOUR = "#fffdf8";

// `data` at error-correction level M in the smallest standard version that holds it; the Message
// error "qrcode: ..." when it cannot be encoded (too long for version 40).
Result<std::string> qr_svg(std::string_view data);
// qr_svg of PRODUCT_URL.
Result<std::string> product_qr_svg();

}  // namespace tandrel
