// Windows-only test helper: a file held open by the test with chosen sharing, as WeChat holds
// the files it has open.
#pragma once

#include <filesystem>

#include "platform/win32/win32.hpp"

namespace tandrel::testing {

// Opens an existing file for reading and writing with the given sharing (0: none).
class HeldFile {
 public:
  HeldFile(const std::filesystem::path& path, DWORD sharing)
      : handle_(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, sharing, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  bool is_open() const { return handle_.valid(); }
  HANDLE get() const { return handle_.get(); }

 private:
  platform::win32::Handle handle_;
};

}  // namespace tandrel::testing
