// The backend's native dialogs: message boxes, the folder picker and the system's URL handler.
#pragma once

#include "webview2/com.hpp"

#include <optional>
#include <string>

namespace tandrel::shell::webview2 {

// MessageBoxW over `owner` (null for none) with the given buttons and icon; the button chosen.
int show_message_box(HWND owner, const std::string& title, const std::string& text, UINT style);
// IFileOpenDialog for one folder of the file system, with no owner window; nullopt when cancelled.
std::optional<std::string> pick_folder_dialog();

}  // namespace tandrel::shell::webview2
