// Decoding of one whole brotli stream (RFC 7932).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tandrel::shell {

// The decoded bytes, in a buffer whose starting capacity is the stream's length; nullopt when the
// stream is broken or ends early.
std::optional<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> stream);

}  // namespace tandrel::shell
