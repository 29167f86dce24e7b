// The Windows program's start-up failures as a user meets them, under Wine (which has no WebView2
// Runtime): tandrel.exe, with its loader beside it or without, shows one dialog in the user's
// language that names the runtime and offers its download page, and ends with a non-zero code
// once the dialog is answered; any other start-up failure shows its text before the fail-fast
// end. This program finds each dialog among the windows of the process it started, reads it and
// answers it, all within a bounded time.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tandrel/platform.hpp"
#include "runtime_missing_text.hpp"
#include "startup_failure.hpp"
#include "tandrel/i18n.hpp"
#include "test_support.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;

constexpr auto DIALOG_WAIT = std::chrono::seconds(60);
// Set only in the copy of this program that the fail-fast case starts.
constexpr const char* FAILING_CHILD = "TANDREL_TEST_STARTUP_FAILURE_CHILD";
constexpr const char* FAILURE_MESSAGE = "failed to setup app: the data folder C:\\nowhere cannot be created (os error 5)";

std::wstring wide(std::string_view text) { return platform::path_from_text(text).wstring(); }
std::string narrow(const std::wstring& text) { return platform::display_text(fs::path(text)); }

// A program started with its error output in a pipe, read on a thread of its own.
class StartedProgram {
 public:
  explicit StartedProgram(const fs::path& program, const std::wstring& arguments = L"") {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherit, 0)) return;
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = write_end;
    std::wstring line = L"\"" + program.wstring() + L"\" " + arguments;
    PROCESS_INFORMATION process{};
    started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                             &process) != 0;
    CloseHandle(write_end);  // the child holds its own copy
    if (!started) {
      CloseHandle(read_end);
      return;
    }
    process_ = process.hProcess;
    CloseHandle(process.hThread);
    id = process.dwProcessId;
    reader_ = std::thread([this, read_end] {
      char chunk[256];
      DWORD n = 0;
      while (ReadFile(read_end, chunk, sizeof chunk, &n, nullptr) && n > 0) error_output.append(chunk, n);
      CloseHandle(read_end);
    });
  }
  ~StartedProgram() {
    if (!started) return;
    if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) TerminateProcess(process_, 99);
    WaitForSingleObject(process_, INFINITE);
    if (reader_.joinable()) reader_.join();
    CloseHandle(process_);
  }

  // The exit code once it has ended within `limit`; nullopt when it still runs.
  std::optional<DWORD> wait(std::chrono::seconds limit) {
    if (WaitForSingleObject(process_, static_cast<DWORD>(limit.count() * 1000)) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    reader_.join();
    reader_ = std::thread();
    return code;
  }
  // Its standard dialog window ("#32770"), once it shows one with its buttons within `limit`.
  HWND dialog(std::chrono::seconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      struct Search {
        DWORD id;
        HWND found = nullptr;
      } search{id};
      EnumWindows(
          [](HWND window, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            wchar_t type[16] = {};
            GetClassNameW(window, type, 16);
            if (owner != s->id || std::wstring_view(type) != L"#32770" || !IsWindowVisible(window)) return TRUE;
            if (GetDlgItem(window, IDOK) == nullptr && GetDlgItem(window, IDYES) == nullptr) return TRUE;
            s->found = window;
            return FALSE;
          },
          reinterpret_cast<LPARAM>(&search));
      if (search.found != nullptr) return search.found;
      if (WaitForSingleObject(process_, 50) == WAIT_OBJECT_0) return nullptr;  // ended without one
    }
    return nullptr;
  }

  bool started = false;
  DWORD id = 0;
  std::string error_output;

 private:
  HANDLE process_ = nullptr;
  std::thread reader_;
};

// What a dialog shows: its title, its texts, and which of the standard buttons it has.
struct DialogView {
  std::string title;
  std::string text;  // the message: the longest text of its static controls
  bool ok = false, yes = false, no = false;
};

DialogView read_dialog(HWND dialog) {
  DialogView view;
  wchar_t title[256] = {};
  GetWindowTextW(dialog, title, 256);
  view.title = narrow(title);
  EnumChildWindows(
      dialog,
      [](HWND child, LPARAM data) -> BOOL {
        auto* v = reinterpret_cast<DialogView*>(data);
        wchar_t type[32] = {};
        GetClassNameW(child, type, 32);
        if (std::wstring_view(type) == L"Static") {
          std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(child)) + 1, L'\0');
          text.resize(static_cast<std::size_t>(GetWindowTextW(child, text.data(), static_cast<int>(text.size()))));
          if (narrow(text).size() > v->text.size()) v->text = narrow(text);
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&view));
  view.ok = GetDlgItem(dialog, IDOK) != nullptr;
  view.yes = GetDlgItem(dialog, IDYES) != nullptr;
  view.no = GetDlgItem(dialog, IDNO) != nullptr;
  return view;
}

void press(HWND dialog, int button) {
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, button)));
}

// The locale the ctest entry runs this program under (Wine's user locale follows LANG).
std::string expected_locale() {
  const auto locale = platform::environment_text("TANDREL_TEST_USER_LOCALE");
  return locale ? *locale : std::string(LOCALE_EN_US);
}

TEST(Win32StartupTest, WithoutTheWebView2RuntimeADialogInTheUsersLanguageOffersItsDownload) {
  if (platform::environment_text(FAILING_CHILD)) GTEST_SKIP() << "the fail-fast child runs the other case";
  // The locale comes from the system here, as on a user's machine.
  SetEnvironmentVariableW(L"TANDREL_LANG", nullptr);
  const std::string locale = expected_locale();
  const RuntimeMissingText expected = runtime_missing_text(locale);
  const struct {
    const char* what;
    bool with_loader;
    std::string_view error_line;  // how the one line of the error output ends
  } cases[] = {
      {"the loader beside the program, no runtime installed", true, "(0x80070002)\r\n"},
      {"no loader beside the program", false, "(os error 126)\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir folder;
    ASSERT_TRUE(CopyFileW(wide(TANDREL_PROGRAM).c_str(), (folder / "tandrel.exe").c_str(), FALSE));
    if (c.with_loader) {
      ASSERT_TRUE(CopyFileW(wide(TANDREL_LOADER).c_str(), (folder / "WebView2Loader.dll").c_str(), FALSE));
    }

    StartedProgram program(folder / "tandrel.exe");
    ASSERT_TRUE(program.started);
    const HWND dialog = program.dialog(DIALOG_WAIT);
    ASSERT_NE(dialog, nullptr) << "no dialog within " << DIALOG_WAIT.count() << " s";
    const DialogView view = read_dialog(dialog);
    EXPECT_EQ(view.title, "Tandrel");
    EXPECT_EQ(view.text, expected.body);
    EXPECT_NE(view.text.find("Microsoft Edge WebView2"), std::string::npos) << view.text;
    // In Chinese under a Chinese locale: it says "runtime" and "free" in Chinese.
    const bool chinese = view.text.find("运行时") != std::string::npos && view.text.find("免费") != std::string::npos;
    EXPECT_EQ(chinese, locale == LOCALE_ZH_CN) << view.text;
    EXPECT_TRUE(view.yes && view.no && !view.ok);

    // "No": nothing is opened, and the program ends with its code.
    press(dialog, IDNO);
    const auto code = program.wait(DIALOG_WAIT);
    ASSERT_TRUE(code) << "still running after the dialog was answered";
    EXPECT_EQ(*code, static_cast<DWORD>(RUNTIME_MISSING_EXIT_CODE));
    EXPECT_NE(program.error_output.find("WebView2"), std::string::npos) << program.error_output;
    EXPECT_TRUE(program.error_output.ends_with(c.error_line)) << program.error_output;
    EXPECT_EQ(std::count(program.error_output.begin(), program.error_output.end(), '\n'), 1) << program.error_output;
  }
}

TEST(Win32StartupTest, AnyOtherFailureShowsItsTextThenEndsFailFast) {
  if (platform::environment_text(FAILING_CHILD)) startup_failed(FAILURE_MESSAGE);
  wchar_t self[MAX_PATH] = {};
  ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  SetEnvironmentVariableW(wide(FAILING_CHILD).c_str(), L"1");
  StartedProgram program(self, L"--gtest_filter=Win32StartupTest.AnyOtherFailure*");
  SetEnvironmentVariableW(wide(FAILING_CHILD).c_str(), nullptr);
  ASSERT_TRUE(program.started);
  const HWND dialog = program.dialog(DIALOG_WAIT);
  ASSERT_NE(dialog, nullptr) << "no dialog within " << DIALOG_WAIT.count() << " s";
  const DialogView view = read_dialog(dialog);
  EXPECT_EQ(view.title, "Tandrel");
  EXPECT_EQ(view.text, FAILURE_MESSAGE);
  EXPECT_TRUE(view.ok && !view.yes && !view.no);
  press(dialog, IDOK);
  const auto code = program.wait(DIALOG_WAIT);
  ASSERT_TRUE(code) << "still running after the dialog was answered";
  // The fail-fast status: no handler ran and the process did not exit on its own.
  EXPECT_EQ(*code, static_cast<DWORD>(STATUS_STACK_BUFFER_OVERRUN));
  EXPECT_EQ(program.error_output, std::string(FAILURE_MESSAGE) + "\r\n");
}

}  // namespace
}  // namespace tandrel
