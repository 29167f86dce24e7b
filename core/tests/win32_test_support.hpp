// Windows-only test helpers: a file held open with chosen sharing, as WeChat holds the files it
// has open, and a program run with its output captured.
#pragma once

#include <filesystem>
#include <string>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace tandrel::testing {

// Opens an existing file for reading and writing with the given sharing (0: none).
class HeldFile {
 public:
  HeldFile(const std::filesystem::path& path, DWORD sharing)
      : handle_(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, sharing, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  ~HeldFile() {
    if (is_open()) CloseHandle(handle_);
  }
  bool is_open() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

struct ProgramRun {
  bool started = false;
  DWORD exit_code = 0;
  std::string output;  // standard output, or standard error when that was asked for
};

// Runs the program to its end with this process's environment. `input` (optional, inheritable)
// becomes its standard input.
ProgramRun run_program(const std::wstring& program, const std::wstring& command_line, HANDLE input,
                       bool capture_error_output);

// Makes `link` a symbolic link to `target`, which the system shows as a name surrogate (a
// reparse point); false when none could be made.
bool make_name_surrogate(const std::filesystem::path& link, const std::filesystem::path& target);
// Whether the link, opened as itself, shows as a reparse point on its handle. Wine 8 opens the
// target instead, with the target's attributes, so what is refused by handle cannot be shown there.
bool opens_as_name_surrogate(const std::filesystem::path& link);

}  // namespace tandrel::testing
