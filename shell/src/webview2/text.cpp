/*
 * Converts between UTF-8 and the UTF-16 texts of Win32 and COM calls through the platform
 * converters, frees strings that the callee allocated, and formats an HRESULT as a readable
 * message with its code.
 */
#include "webview2/text.hpp"

#include <cstdio>

#include "tandrel/platform.hpp"

namespace tandrel::shell::webview2 {

std::wstring wide(std::string_view text) {
  const std::u16string units = platform::utf16_from_utf8(text);
  return std::wstring(units.begin(), units.end());
}

std::string utf8(std::wstring_view text) {
  // wchar_t is 16 bits on Windows, so each unit copies into char16_t unchanged.
  static_assert(sizeof(wchar_t) == sizeof(char16_t));
  return platform::utf8_from_utf16(std::u16string(text.begin(), text.end()));
}

std::string take_text(LPWSTR text) {
  std::string taken = text != nullptr ? utf8(text) : std::string();
  // Freed whether or not it is null, since CoTaskMemFree of null does nothing.
  CoTaskMemFree(text);
  return taken;
}

std::string error_text(HRESULT result) {
  wchar_t* message = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(result), 0, reinterpret_cast<LPWSTR>(&message), 0, nullptr);
  std::wstring_view found(message != nullptr ? message : L"", length);
  // System messages end in a line break and often a space, and these are trimmed.
  while (!found.empty() && (found.back() == L'\n' || found.back() == L'\r' || found.back() == L' ')) {
    found.remove_suffix(1);
  }
  std::string text = found.empty() ? std::string("unknown error") : utf8(found);
  LocalFree(message);
  char code[16];
  // The code is printed as eight hexadecimal digits: E_OUTOFMEMORY ends as (0x8007000E).
  std::snprintf(code, sizeof code, "%08lX", static_cast<unsigned long>(result));
  return text + " (0x" + code + ")";
}

}  // namespace tandrel::shell::webview2
