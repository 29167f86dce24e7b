// The UTF-16 texts of the Win32 and WebView2 calls, and the text of a failed call's HRESULT.
#pragma once

#include "webview2/com.hpp"

#include <string>
#include <string_view>

namespace tandrel::shell::webview2 {

// UTF-16 of UTF-8 text (an invalid sequence becomes U+FFFD), and back (an unpaired surrogate too).
std::wstring wide(std::string_view text);
std::string utf8(std::wstring_view text);
// A text that the callee allocated with CoTaskMemAlloc, as UTF-8; freed here. Null reads as "".
std::string take_text(LPWSTR text);
// The system's message for the HRESULT, then " (0x" and its eight hexadecimal digits, ")".
std::string error_text(HRESULT result);

}  // namespace tandrel::shell::webview2
