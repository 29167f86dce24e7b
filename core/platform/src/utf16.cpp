/*
 * Converts text between UTF-16 and UTF-8. utf8_from_utf16 joins each high–low surrogate pair into
 * one code point and writes U+FFFD for any surrogate left unpaired. is_valid_utf16 applies the
 * same pairing test but returns false where the converter would substitute. utf16_from_utf8 first
 * passes its input through sanitize_utf8, so its decoder can size each sequence from the lead byte
 * alone.
 */
#include "tandrel/platform.hpp"

#include <cstdint>


namespace tandrel::platform {
namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

bool is_high_surrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

void append_utf8(std::string& out, char32_t c) {
  const auto put = [&](std::uint32_t byte) { out += static_cast<char>(byte); };
  if (c < 0x80) {
    put(c);
  } else if (c < 0x800) {
    put(0xC0 | (c >> 6));
    put(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    put(0xE0 | (c >> 12));
    put(0x80 | ((c >> 6) & 0x3F));
    put(0x80 | (c & 0x3F));
  } else {
    put(0xF0 | (c >> 18));
    put(0x80 | ((c >> 12) & 0x3F));
    put(0x80 | ((c >> 6) & 0x3F));
    put(0x80 | (c & 0x3F));
  }
}

void append_utf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out += static_cast<char16_t>(c);
  } else {
    // Taking 0x10000 off leaves 20 bits: the top ten go into the high unit and the bottom ten into
    // the low unit, e.g. 0x1F600 becomes 0xF600, then 0xD83D and 0xDE00.
    c -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (c >> 10));
    out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
  }
}

}  // namespace

std::string utf8_from_utf16(std::u16string_view units) {
  std::string out;
  // Each unit yields at least one byte, so this size is only a lower bound.
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t unit = units[i];
    if (is_high_surrogate(unit) && i + 1 < units.size() && is_low_surrogate(units[i + 1])) {
      // Example: 0xD83D followed by 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which
      // is written as four bytes.
      append_utf8(out, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
      append_utf8(out, REPLACEMENT);
    } else {
      append_utf8(out, unit);
    }
  }
  return out;
}

bool is_valid_utf16(std::u16string_view units) {
  for (std::size_t i = 0; i < units.size(); ++i) {
    if (is_high_surrogate(units[i]) && i + 1 < units.size() && is_low_surrogate(units[i + 1])) {
      ++i;
    } else if (is_high_surrogate(units[i]) || is_low_surrogate(units[i])) {
      return false;
    }
  }
  return true;
}

std::u16string utf16_from_utf8(std::string_view bytes) {
  // After sanitising, every sequence is well formed, so decoding needs no checks.
  const std::string text = sanitize_utf8(bytes);
  std::u16string out;
  // No UTF-8 sequence yields more UTF-16 units than it has bytes, so this is enough.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = [&](std::size_t k) { return static_cast<char32_t>(static_cast<std::uint8_t>(text[i + k])); };
    const char32_t b0 = byte(0);
    if (b0 < 0x80) {
      append_utf16(out, b0);
      i += 1;
    } else if (b0 < 0xE0) {
      append_utf16(out, ((b0 & 0x1F) << 6) | (byte(1) & 0x3F));
      i += 2;
    } else if (b0 < 0xF0) {
      append_utf16(out, ((b0 & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F));
      i += 3;
    } else {
      append_utf16(out, ((b0 & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) | (byte(3) & 0x3F));
      i += 4;
    }
  }
  return out;
}

}  // namespace tandrel::platform
