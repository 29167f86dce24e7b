// Win32 error texts and classes.
#include "win32/win32.hpp"

namespace tandrel::platform {

// Turns Win32 error codes into text and sorts Error values into classes. system_message asks the
// system for the code's message, trims trailing whitespace and appends the code; if the lookup
// fails, it reports FormatMessageW's own error instead. classify_error and the two predicates read
// only errors of the os kind: any other kind gives Other or false.
std::string system_message(int os_code) {
  const auto code = static_cast<DWORD>(os_code);
  wchar_t buffer[2048];
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buffer,
                                 static_cast<DWORD>(std::size(buffer)), nullptr);
  std::string message;
  if (n == 0) {
    message = "OS Error " + std::to_string(os_code) + " (FormatMessageW() returned error " +
              std::to_string(GetLastError()) + ")";
  } else {
    std::wstring_view text(buffer, n);
    // System messages end in CR LF, which would otherwise sit between the text and the appended
    // code.
    while (!text.empty() && (text.back() == L' ' || text.back() == L'\t' || text.back() == L'\r' || text.back() == L'\n')) {
      text.remove_suffix(1);
    }
    message = win32::utf8_from_wide(text) + " (os error " + std::to_string(os_code) + ")";
  }
  return message;
}

ErrorClass classify_error(const Error& error) {
  if (!error.is(Error::Kind::os)) return ErrorClass::Other;
  switch (static_cast<DWORD>(error.code)) {
    case ERROR_ACCESS_DENIED:
      return ErrorClass::AccessDenied;
    case ERROR_SHARING_VIOLATION:
    // Both codes mean another handle holds the file or a range of it.
    case ERROR_LOCK_VIOLATION:
      return ErrorClass::Locked;
    default:
      return ErrorClass::Other;
  }
}

bool is_not_found(const Error& error) {
  if (!error.is(Error::Kind::os)) return false;
  const auto code = static_cast<DWORD>(error.code);
  // ERROR_DIRECTORY, which the system gives for an invalid folder name, counts as not found too.
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_DIRECTORY;
}

bool is_name_taken(const Error& error) {
  if (!error.is(Error::Kind::os)) return false;
  const auto code = static_cast<DWORD>(error.code);
  return code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS;
}

}  // namespace tandrel::platform
