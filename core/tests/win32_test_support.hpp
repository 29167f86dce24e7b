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

}  // namespace tandrel::testing
