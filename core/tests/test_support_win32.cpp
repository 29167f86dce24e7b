// The Windows side of the test helpers. Tests run under Wine, which starts Debian's b3sum as a
// program of its own; access rights are no permission bits here, so the unprivileged re-run of
// POSIX access-denied cases has nothing to run.
#include <gtest/gtest.h>

#include <vector>

#include "platform/win32/win32.hpp"
#include "scoped_env.hpp"
#include "test_support.hpp"

namespace tandrel::testing {

using platform::win32::Handle;

unsigned long process_id() { return GetCurrentProcessId(); }

void set_environment_variable(const std::string& name, const std::optional<std::string>& value) {
  // The process environment itself, which the platform layer reads (the C runtime's copy would
  // also drop a variable set to the empty text).
  const std::wstring wide_name = platform::win32::wide_from_utf8(name);
  const std::wstring wide_value = value ? platform::win32::wide_from_utf8(*value) : std::wstring();
  SetEnvironmentVariableW(wide_name.c_str(), value ? wide_value.c_str() : nullptr);
}

std::optional<std::string> environment_variable(const std::string& name) {
  const std::wstring wide_name = platform::win32::wide_from_utf8(name);
  SetLastError(ERROR_SUCCESS);
  const DWORD n = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (n == 0) return GetLastError() == ERROR_ENVVAR_NOT_FOUND ? std::nullopt : std::optional<std::string>("");
  std::vector<wchar_t> buffer(n);
  GetEnvironmentVariableW(wide_name.c_str(), buffer.data(), n);
  return platform::win32::utf8_from_wide(buffer.data());
}

std::string b3sum_of(const fs::path& file) {
  // The file goes in as standard input, so its name needs no translation to a Unix path.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle input(CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           &inherit, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!input.valid()) return {};
  HANDLE read_end = nullptr, write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inherit, 0)) return {};
  Handle reader(read_end);
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input.get();
  startup.hStdOutput = write_end;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  wchar_t command[] = L"Z:\\usr\\bin\\b3sum --no-names";
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessW(L"Z:\\usr\\bin\\b3sum", command, nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                      &startup, &process);
  CloseHandle(write_end);  // the child holds its own copy; the pipe ends when the child does
  if (!started) return {};
  Handle child(process.hProcess);
  Handle child_thread(process.hThread);
  std::string out;
  char chunk[256];
  DWORD n = 0;
  while (ReadFile(reader.get(), chunk, sizeof chunk, &n, nullptr) && n > 0) out.append(chunk, n);
  WaitForSingleObject(child.get(), INFINITE);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
  return out;
}

bool running_as_root() { return false; }

bool continue_unprivileged() {
  [] { GTEST_SKIP() << "access-denied cases are made with POSIX permission bits, which Windows does not have"; }();
  return false;
}

}  // namespace tandrel::testing
