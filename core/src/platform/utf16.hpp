// UTF-16 <-> UTF-8 conversion for the Windows platform layer, whose paths and texts are UTF-16.
// Plain code units, so it builds and is tested on every platform.
#pragma once

#include <string>
#include <string_view>

namespace tandrel::platform {

// UTF-8 text of UTF-16 units; an unpaired surrogate becomes U+FFFD.
std::string utf8_from_utf16(std::u16string_view units);
// True when every surrogate in the units is part of a pair.
bool is_valid_utf16(std::u16string_view units);
// UTF-16 units of UTF-8 bytes; an invalid sequence becomes U+FFFD (one per maximal invalid subpart).
std::u16string utf16_from_utf8(std::string_view bytes);

}  // namespace tandrel::platform
