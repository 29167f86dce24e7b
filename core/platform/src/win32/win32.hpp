// What the Win32 sources of the platform layer share: wide texts, the long-path form, handles
// and file times. Only win32/*.cpp include this header.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "tandrel/platform.hpp"

namespace tandrel::platform::win32 {

// UTF-16 text of UTF-8 bytes (invalid sequences become U+FFFD), and back (unpaired surrogates
// become U+FFFD).
std::wstring wide_from_utf8(std::string_view text);
std::string utf8_from_wide(std::wstring_view text);
bool is_valid_wide(std::wstring_view text);

// The path as every file call takes it: a \\?\ or \??\ path, and a drive or two-separator path
// shorter than the legacy limit, unchanged; any other path made absolute with GetFullPathNameW
// and given \\?\ (drive) or \\?\UNC\ (network) in front, so long paths work. Fails with the
// Windows error of GetFullPathNameW.
std::expected<std::wstring, DWORD> system_path(const Path& path);

// A handle closed when destroyed.
class Handle {
 public:
  explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (valid()) CloseHandle(handle_);
  }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

// The HANDLE that ReadFile and FileLock keep as an integer (-1, none, is INVALID_HANDLE_VALUE).
inline HANDLE as_handle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// CreateFileW of the path's long-path form with the given access, flags and read, write and
// delete sharing, opening an existing file only. Fails with the Windows error.
std::expected<HANDLE, DWORD> open_existing(const Path& path, DWORD access, DWORD flags);

// The metadata of what the open handle stands for, with its identity.
Expected<Metadata> metadata_of_handle(HANDLE handle);

// A FILETIME (100-ns intervals since 1601-01-01 UTC) as a time point of the system clock.
TimePoint from_filetime(const FILETIME& time);

}  // namespace tandrel::platform::win32
