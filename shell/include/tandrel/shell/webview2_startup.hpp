// What the Windows program asks of the WebView2 backend before its application exists: whether a
// web view can be had on this machine at all, and the dialogs that tell the user when start-up
// fails (a windowed program has no error output that anyone sees).
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tandrel::shell::webview2 {

// Why no web view can be made here, found before any window exists: WebView2Loader.dll cannot be
// loaded from the program's folder, or no WebView2 Runtime is installed. nullopt when both are there.
std::optional<std::string> missing_runtime();

// A message box with no owner window. With `ask` it offers Yes and No and gives true for Yes.
bool startup_message_box(const std::string& title, const std::string& text, bool ask);

// Ends start-up: `message` goes to the error output and into an error box titled `title`; once the
// box is closed the process ends through the system's fail-fast mechanism.
[[noreturn]] void fail_at_startup(const std::string& title, std::string_view message);

// Hands `url` to the system's default application for its scheme; an error text when none takes it.
std::expected<void, std::string> open_with_system(const std::string& url);

}  // namespace tandrel::shell::webview2
