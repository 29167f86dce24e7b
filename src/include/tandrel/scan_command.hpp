// Starting a scan: the one command that answers before its work is done.
//
// Ownership: the scan thread keeps a reference to `app` (for its events and its end hook), so the
// shell's AppHandle and the AppState it points to must stay valid for the life of the process.
// The thread is detached and owns its ScanJob and its own Store; the command keeps nothing of it.
#pragma once

#include <cstdint>
#include <string_view>

#include "tandrel/app.hpp"

namespace tandrel {

// Takes the busy flag, inserts the scan row ("running") and starts the scan thread, which clears
// the flag when the scan ends. Gives the new scan id. On a failure before the thread exists the
// flag is cleared again; "busy" when it was already taken. `path` is passed on unchanged.
Result<std::int64_t> start_scan(AppHandle& app, AppState& state, std::string_view path);

}  // namespace tandrel
