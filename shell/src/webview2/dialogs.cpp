// The dialogs, and what the program shows before its application exists.
#include "webview2/dialogs.hpp"

#include <shellapi.h>
#include <shobjidl.h>

#include <cstdio>

#include "tandrel/platform.hpp"
#include "tandrel/shell/webview2_startup.hpp"
#include "webview2/loader.hpp"
#include "webview2/text.hpp"

namespace tandrel::shell::webview2 {

int show_message_box(HWND owner, const std::string& title, const std::string& text, UINT style) {
  return MessageBoxW(owner, wide(text).c_str(), wide(title).c_str(), style);
}

std::optional<std::string> pick_folder_dialog() {
  ComPtr<IFileOpenDialog> dialog;
  HRESULT result = CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                    reinterpret_cast<void**>(dialog.put()));
  FILEOPENDIALOGOPTIONS options = 0;
  if (SUCCEEDED(result)) result = dialog->GetOptions(&options);
  if (SUCCEEDED(result)) result = dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM);
  if (SUCCEEDED(result)) result = dialog->Show(nullptr);
  ComPtr<IShellItem> item;
  if (SUCCEEDED(result)) result = dialog->GetResult(item.put());
  LPWSTR name = nullptr;
  if (SUCCEEDED(result)) result = item->GetDisplayName(SIGDN_FILESYSPATH, &name);
  if (FAILED(result)) {
    // Cancelling is an answer; anything else reaches the page as a cancelled pick, and is noted here.
    if (result != HRESULT_FROM_WIN32(ERROR_CANCELLED)) {
      std::fprintf(stderr, "tandrel: the folder dialog failed: %s\n", error_text(result).c_str());
    }
    return std::nullopt;
  }
  return take_text(name);
}

// ---- before the application ------------------------------------------------------------------

std::optional<std::string> missing_runtime() {
  const auto& found = loader();
  if (!found) return found.error();
  LPWSTR version = nullptr;
  const HRESULT result = found->browser_version(nullptr, &version);
  const std::string text = take_text(version);
  if (FAILED(result) || text.empty()) return "no WebView2 Runtime is installed: " + error_text(result);
  return std::nullopt;
}

bool startup_message_box(const std::string& title, const std::string& text, bool ask) {
  const UINT style = ask ? MB_YESNO | MB_ICONWARNING : MB_OK | MB_ICONERROR;
  return show_message_box(nullptr, title, text, style | MB_SETFOREGROUND) == IDYES;
}

void fail_at_startup(const std::string& title, std::string_view message) {
  startup_message_box(title, std::string(message), false);
  platform::fail_fast(message);  // which writes the one line of the error output
}

std::expected<void, std::string> open_with_system(const std::string& url) {
  // The shell may hand the address to a handler that uses COM; a thread that has it keeps it.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  const std::wstring address = wide(url);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
  info.lpVerb = L"open";
  info.lpFile = address.c_str();
  info.nShow = SW_SHOWNORMAL;
  const bool opened = ShellExecuteExW(&info) != FALSE;
  const DWORD error = opened ? 0 : GetLastError();
  if (SUCCEEDED(com)) CoUninitialize();
  if (!opened) return std::unexpected(platform::system_message(static_cast<int>(error)));
  return {};
}

}  // namespace tandrel::shell::webview2
