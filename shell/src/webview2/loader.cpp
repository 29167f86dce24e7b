#include "webview2/loader.hpp"

#include <vector>

#include "tandrel/platform.hpp"
#include "webview2/text.hpp"

namespace tandrel::shell::webview2 {

namespace {

constexpr const wchar_t* LOADER_NAME = L"WebView2Loader.dll";

// The folder of the running program, with its trailing separator.
std::wstring program_folder() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) {
      std::wstring path(buffer.data(), n);
      return path.substr(0, path.find_last_of(L"\\/") + 1);
    }
    buffer.resize(buffer.size() * 2);
  }
}

// GetProcAddress gives every function one type; the cast passes through void(*)() on purpose.
template <class Function>
Function function_of(HMODULE module, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

std::expected<Loader, std::string> load() {
  // By its full path, never through the search order: only the copy beside the program is taken.
  const std::wstring path = program_folder() + LOADER_NAME;
  HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == nullptr) {
    return std::unexpected("cannot load " + utf8(path) + ": " + platform::system_message(static_cast<int>(GetLastError())));
  }
  Loader loader;
  loader.create_environment =
      function_of<decltype(loader.create_environment)>(module, "CreateCoreWebView2EnvironmentWithOptions");
  loader.browser_version =
      function_of<decltype(loader.browser_version)>(module, "GetAvailableCoreWebView2BrowserVersionString");
  if (loader.create_environment == nullptr || loader.browser_version == nullptr) {
    return std::unexpected(utf8(path) + " lacks the calls CreateCoreWebView2EnvironmentWithOptions and "
                                        "GetAvailableCoreWebView2BrowserVersionString");
  }
  return loader;
}

}  // namespace

const std::expected<Loader, std::string>& loader() {
  static const std::expected<Loader, std::string> loaded = load();
  return loaded;
}

}  // namespace tandrel::shell::webview2
