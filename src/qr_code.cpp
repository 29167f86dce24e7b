/*
 * Encodes text as a QR code with libqrencode at error-correction level M and renders it as an SVG
 * string; product_qr_svg applies it to the product URL. The module grid plus a quiet zone on each
 * side is scaled by a whole number to reach a minimum image size, and the dark modules are drawn
 * as squares on a light background.
 */
#include "tandrel/qr_code.hpp"

#include <qrencode.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <system_error>

#include "tandrel/product.hpp"

namespace tandrel {
namespace {

// Deleter that lets unique_ptr release the encoder's result with QRcode_free on every return path.
struct QrFree {
  void operator()(QRcode* code) const { QRcode_free(code); }
};

void append_number(std::string& out, int number) { out += std::to_string(number); }

}  // namespace

Result<std::string> qr_svg(std::string_view data) {
  const std::string text(data);
  // Cleared first so that an errno left by earlier calls is not reported; if the encoder fails
  // without setting it, EINVAL's message is used.
  errno = 0;
  // Version 0 asks for the smallest version that holds the data; the encoder mixes segment
  // modes and picks the mask by the standard's penalty rule.
  std::unique_ptr<QRcode, QrFree> code(
      QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, /*casesensitive=*/1));
  if (!code) {
    const int error = errno;
    const std::string reason =
        error == ERANGE ? "data too long" : std::generic_category().message(error != 0 ? error : EINVAL);
    return std::unexpected(error_kind::Message{"qrcode: " + reason});
  }

  const int modules = code->width;
  const int side = modules + 2 * QR_QUIET_ZONE;
  // Rounds up so the image reaches the minimum: a side of 29 modules and a minimum of 200 give
  // scale 7 and size 203.
  const int scale = std::max(1, (QR_MIN_IMAGE_SIZE + side - 1) / side);
  const int size = scale * side;

  std::string svg;
  svg.reserve(512 + static_cast<std::size_t>(modules) * static_cast<std::size_t>(modules) * 8);
  const std::string n = std::to_string(size);
  svg += "<?xml version=\"1.0\" standalone=\"yes\"?>";
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" + n + "\" height=\"" + n +
         "\" viewBox=\"0 0 " + n + " " + n + "\" shape-rendering=\"crispEdges\">";
  svg += "<rect x=\"0\" y=\"0\" width=\"" + n + "\" height=\"" + n + "\" fill=\"";
  svg += QR_LIGHT_COLOUR;
  svg += "\"/><path fill=\"";
  svg += QR_DARK_COLOUR;
  svg += "\" d=\"";
  // Relative moves draw a scale-by-scale square from each module's top-left corner, so all dark
  // modules share one path.
  const std::string square = "h" + std::to_string(scale) + "v" + std::to_string(scale) + "h-" +
                             std::to_string(scale) + "z";
  for (int y = 0; y < modules; ++y) {
    for (int x = 0; x < modules; ++x) {
      // Bit 0 of each module byte is its colour: 1 dark.
      if ((code->data[y * modules + x] & 1) == 0) continue;
      svg += 'M';
      append_number(svg, (x + QR_QUIET_ZONE) * scale);
      svg += ' ';
      append_number(svg, (y + QR_QUIET_ZONE) * scale);
      svg += square;
    }
  }
  svg += "\"/></svg>";
  return svg;
}

Result<std::string> product_qr_svg() { return qr_svg(PRODUCT_URL); }

}  // namespace tandrel
