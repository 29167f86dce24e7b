// The toolkit backend this program is built with: GTK 3 + WebKitGTK 4.1 (shell/src/gtk/) on Linux,
// Win32 + WebView2 (shell/src/webview2/) on Windows.
#pragma once

#include "tandrel/shell/application.hpp"

namespace tandrel::shell {

BackendPtr native_backend();

}  // namespace tandrel::shell
