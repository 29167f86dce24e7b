// The Windows side of the test helpers. Tests run under Wine, which starts Debian's b3sum as a
// program of its own; access rights are no permission bits here, so the unprivileged re-run of
// POSIX access-denied cases has nothing to run.
#include <gtest/gtest.h>
#include <io.h>

#include <vector>

#include "win32/win32.hpp"
#include "scoped_env.hpp"
#include "test_support.hpp"
#include "win32_test_support.hpp"

namespace tandrel::testing {

using platform::win32::Handle;

unsigned long process_id() { return GetCurrentProcessId(); }

// Beside the temporary folder, not in it: "Temp" is a name the scan skips wherever it appears
// in a path, so fixtures inside it would never be scanned.
fs::path temporary_base() {
  fs::path temp = fs::temp_directory_path();
  if (!temp.has_filename()) temp = temp.parent_path();
  const fs::path base = temp.parent_path() / "tandrel-tests";
  std::error_code ec;
  fs::create_directories(base, ec);
  return base;
}

std::string extended_text(const fs::path& path) {
  fs::path preferred = path;
  return "\\\\?\\" + platform::display_text(preferred.make_preferred());
}

bool symlinks_available() { return false; }

// What GetFileInformationByHandle tells of the file (MinGW's std::filesystem answers 1 link always).
BY_HANDLE_FILE_INFORMATION file_information(const fs::path& path) {
  const HeldFile file(path, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  BY_HANDLE_FILE_INFORMATION info{};
  EXPECT_TRUE(file.is_open() && GetFileInformationByHandle(file.get(), &info)) << path;
  return info;
}

std::uint64_t link_count(const fs::path& path) { return file_information(path).nNumberOfLinks; }

std::string file_index_text(const fs::path& path) {
  const BY_HANDLE_FILE_INFORMATION info = file_information(path);
  char index[17];
  std::snprintf(index, sizeof index, "%08lX%08lX", info.nFileIndexHigh, info.nFileIndexLow);
  return index;
}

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

ProgramRun run_program(const std::wstring& program, const std::wstring& command_line, HANDLE input,
                       bool capture_error_output) {
  ProgramRun run;
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inherit, 0)) return run;
  Handle reader(read_end);
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input != nullptr ? input : GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = capture_error_output ? GetStdHandle(STD_OUTPUT_HANDLE) : write_end;
  startup.hStdError = capture_error_output ? write_end : GetStdHandle(STD_ERROR_HANDLE);
  std::wstring line = command_line;
  PROCESS_INFORMATION process{};
  run.started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                               &process) != 0;
  CloseHandle(write_end);  // the child holds its own copy; the pipe ends when the child does
  if (!run.started) return run;
  Handle child(process.hProcess);
  Handle child_thread(process.hThread);
  char chunk[256];
  DWORD n = 0;
  while (ReadFile(reader.get(), chunk, sizeof chunk, &n, nullptr) && n > 0) run.output.append(chunk, n);
  WaitForSingleObject(child.get(), INFINITE);
  GetExitCodeProcess(child.get(), &run.exit_code);
  return run;
}

namespace {

// Wine runs Unix programs on its Unix side: started without their standard handles and without
// waiting for their end, so what they make is given Unix paths through the shell and waited for.
using UnixName = char*(__cdecl*)(const wchar_t*);

UnixName wine_unix_name() {
  return reinterpret_cast<UnixName>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name")));
}

// The path's Unix name quoted for the shell.
std::string quoted_unix(UnixName unix_name, const fs::path& path) {
  char* name = unix_name(path.c_str());
  std::string quoted = "'";
  for (const char* c = name; c != nullptr && *c != '\0'; ++c) quoted += *c == '\'' ? std::string("'\\''") : std::string(1, *c);
  HeapFree(GetProcessHeap(), 0, name);
  return quoted + "'";
}

bool run_unix_shell(const std::string& script) {
  const std::wstring command = L"sh -c \"" + platform::win32::wide_from_utf8(script) + L"\"";
  return run_program(L"Z:\\bin\\sh", command, nullptr, false).started;
}

template <class Done>
bool wait_until(Done done) {
  for (int waited_ms = 0; waited_ms < 60'000; waited_ms += 10) {
    if (done()) return true;
    Sleep(10);
  }
  return done();
}

}  // namespace

// Debian's b3sum, whose answer appears at once, when the shell renames the finished output into place.
std::string b3sum_of(const fs::path& file) {
  const UnixName unix_name = wine_unix_name();
  if (unix_name == nullptr) return {};  // not Wine: there is no b3sum to ask
  const fs::path answer = fs::path(file.native() + L".b3sum");
  const std::string out = quoted_unix(unix_name, answer);
  if (!run_unix_shell("b3sum --no-names -- " + quoted_unix(unix_name, file) + " > " + out + ".part; mv " + out +
                      ".part " + out)) {
    return {};
  }
  wait_until([&] { return fs::exists(answer); });
  std::string hash = read_file(answer);
  std::error_code ec;
  fs::remove(answer, ec);
  while (!hash.empty() && (hash.back() == '\n' || hash.back() == ' ')) hash.pop_back();
  return hash;
}

// Wine's CreateSymbolicLinkW makes nothing; a Unix symbolic link is what Wine shows as a name
// surrogate (a reparse point), so the link is made on the Unix side, to the target's absolute name.
bool make_name_surrogate(const fs::path& link, const fs::path& target) {
  const UnixName unix_name = wine_unix_name();
  if (unix_name == nullptr) {
    const DWORD folder = fs::is_directory(target) ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0;
    return CreateSymbolicLinkW(link.c_str(), target.c_str(), folder | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) != 0;
  }
  if (!run_unix_shell("ln -s -- " + quoted_unix(unix_name, target) + " " + quoted_unix(unix_name, link))) return false;
  return wait_until([&] {
    const DWORD attributes = GetFileAttributesW(link.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  });
}

bool opens_as_name_surrogate(const fs::path& link) {
  const Handle opened(CreateFileW(link.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  return opened.valid() && GetFileInformationByHandle(opened.get(), &info) &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

void write_all(int fd, std::string_view text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const int n = _write(fd, text.data() + done, static_cast<unsigned>(text.size() - done));
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

bool running_as_root() { return false; }

bool continue_unprivileged() {
  [] { GTEST_SKIP() << "access-denied cases are made with POSIX permission bits, which Windows does not have"; }();
  return false;
}

}  // namespace tandrel::testing
