// UTF-8 validation shared by the platform implementations.
#pragma once

#include <string>
#include <string_view>

namespace tandrel::platform {

bool is_valid_utf8(std::string_view bytes);
// The bytes with every invalid sequence replaced by U+FFFD (one per maximal invalid subpart).
std::string sanitize_utf8(std::string_view bytes);

}  // namespace tandrel::platform
