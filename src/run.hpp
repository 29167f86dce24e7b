// The program's start-up: builds the desktop application and runs it.
#pragma once

namespace tandrel {

// Makes sure the web view's runtime is there, registers the URL opener and the dialogs, builds
// the context on its own thread, installs the command handler and the set-up routine, runs the
// window event loop and ends the process with the loop's exit code. Every start-up failure ends
// the process at once, told the user as startup_failure.hpp says.
[[noreturn]] void run();

}  // namespace tandrel
