// Content types from a file's signature and from its extension.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tandrel::shell {

// The type that the bytes' signature shows, when it shows one.
std::optional<std::string_view> sniff_content_type(std::span<const std::uint8_t> bytes);
// The type for the extension of the path's last component (after its last "."); "text/html" for a
// name without one and for an extension without a type of its own.
std::string_view content_type_for_extension(std::string_view path);

}  // namespace tandrel::shell
