// What ReadFile and Folder do alike on every system: moving and closing at the end go through
// close(), which each platform implementation defines.
#include "tandrel/platform.hpp"

namespace tandrel::platform {

ReadFile::ReadFile(ReadFile&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }

ReadFile& ReadFile::operator=(ReadFile&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}

ReadFile::~ReadFile() { close(); }

Folder::Folder(Folder&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }

Folder& Folder::operator=(Folder&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}

Folder::~Folder() { close(); }

}  // namespace tandrel::platform
