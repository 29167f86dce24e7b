// Content types from a file's signature and from its extension.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tandrel::shell {

// The type that the bytes' signature shows, when it shows one.
std::optional<std::string_view> sniff_content_type(std::span<const std::uint8_t> bytes);
// The type for the text after the path's last "."; "text/html" for anything without a type of its own.
std::string_view content_type_for_extension(std::string_view path);

}  // namespace tandrel::shell
