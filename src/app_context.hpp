// The application's compiled-in configuration, handed to the shell at start-up.
#pragma once

#include <string_view>

#include "tandrel/errors.hpp"
#include "tandrel/shell/context.hpp"

namespace tandrel {

using AppContext = shell::Context;

// For development builds, which this build does not make; it must still parse as a URL. The
// page's build folder and the bundle icons are the build's own (ui/vite.config.ts, icons/).
inline constexpr std::string_view DEV_SERVER_URL = "http://localhost:14280/";

// Builds the context from constants: configuration, page files, window icon, package
// information and page grants. Fails only on a constant that does not parse.
Result<AppContext> build_context();

}  // namespace tandrel
