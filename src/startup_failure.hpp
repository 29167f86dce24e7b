// How a failure of start-up reaches the user before the process ends.
#pragma once

#include <string_view>

namespace tandrel {

// The exit code of a start without the web view's runtime.
inline constexpr int RUNTIME_MISSING_EXIT_CODE = 1;

// The message goes to the error output and, on Windows, where no one sees a windowed program's
// error output, into a dialog as well; then the process ends through the system's fail-fast.
[[noreturn]] void startup_failed(std::string_view message);

// Before any window. On Windows, when the WebView2 loader or runtime is missing: a dialog in the
// user's language that names the runtime and offers to open its download page, then the end of
// the process with RUNTIME_MISSING_EXIT_CODE. On Linux the system's packages bring WebKitGTK.
void require_web_view_runtime();

}  // namespace tandrel
