// Win32 texts: UTF-16 paths and environment, the long-path form.
#include <optional>
#include <vector>

#include "tandrel/platform.hpp"
#include "win32/win32.hpp"

namespace tandrel::platform {

namespace win32 {

namespace {

// wchar_t holds UTF-16 code units on Windows; copied rather than reinterpreted, which the
// aliasing rules forbid.
std::u16string units(std::wstring_view text) {
  static_assert(sizeof(wchar_t) == sizeof(char16_t));
  return std::u16string(text.begin(), text.end());
}

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool is_ascii_letter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// The legacy limit of a path that needs no prefix, its terminating NUL included.
constexpr std::size_t LEGACY_MAX_PATH = 248;

}  // namespace

std::wstring wide_from_utf8(std::string_view text) {
  const std::u16string u = utf16_from_utf8(text);
  return std::wstring(u.begin(), u.end());
}

std::string utf8_from_wide(std::wstring_view text) { return utf8_from_utf16(units(text)); }

bool is_valid_wide(std::wstring_view text) { return is_valid_utf16(units(text)); }

std::expected<std::wstring, DWORD> system_path(const Path& path) {
  const std::wstring& p = path.native();
  const auto starts = [&](std::wstring_view prefix) { return std::wstring_view(p).starts_with(prefix); };
  if (starts(L"\\\\?\\") || starts(L"\\??\\")) return p;
  const bool short_enough = p.size() + 1 < LEGACY_MAX_PATH;
  const bool drive_path = p.size() >= 3 && is_ascii_letter(p[0]) && p[1] == L':' && is_separator(p[2]);
  const bool two_separators = p.size() >= 2 && is_separator(p[0]) && is_separator(p[1]);
  if (short_enough && (drive_path || two_separators)) return p;

  std::vector<wchar_t> buffer(std::max<std::size_t>(p.size() + 1, MAX_PATH));
  for (;;) {
    const DWORD n = GetFullPathNameW(p.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (n == 0) return std::unexpected(GetLastError());
    if (n < buffer.size()) break;
    buffer.resize(n);  // n counts the NUL when the buffer was too small
  }
  std::wstring full(buffer.data());
  if (full.size() >= 3 && full[1] == L':' && is_separator(full[2])) return L"\\\\?\\" + full;
  if (full.starts_with(L"\\\\.\\")) return L"\\\\?\\" + full.substr(4);
  if (full.starts_with(L"\\\\?\\") || full.starts_with(L"\\??\\")) return full;
  if (full.size() >= 2 && is_separator(full[0]) && is_separator(full[1])) return L"\\\\?\\UNC\\" + full.substr(2);
  return full;
}

}  // namespace win32

std::string display_text(const Path& path) { return win32::utf8_from_wide(path.native()); }

Path path_from_text(std::string_view text) { return Path(win32::wide_from_utf8(text)); }

bool is_exact_text(std::string_view text, const Path& path) { return win32::wide_from_utf8(text) == path.native(); }

// SQLite takes UTF-8 file names on Windows.
std::string narrow_path_text(const Path& path) { return display_text(path); }

std::optional<std::string> environment_text(const char* name) {
  const std::wstring wide_name = win32::wide_from_utf8(name);
  std::vector<wchar_t> buffer(256);
  for (;;) {
    // A set but empty variable also answers 0; only the last error tells it from an unset one.
    SetLastError(ERROR_SUCCESS);
    const DWORD n = GetEnvironmentVariableW(wide_name.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (n < buffer.size()) break;
    buffer.resize(n);
  }
  const std::wstring_view value(buffer.data());
  if (!win32::is_valid_wide(value)) return std::nullopt;
  return win32::utf8_from_wide(value);
}

}  // namespace tandrel::platform
