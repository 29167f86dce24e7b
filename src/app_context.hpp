// The application's compiled-in configuration, handed to the shell at start-up.
#pragma once

#include <string_view>

#include "tandrel/errors.hpp"
#include "tandrel/shell/context.hpp"

namespace tandrel {

using AppContext = shell::Context;

inline constexpr std::string_view PACKAGE_DESCRIPTION =
    "Deduplicate WeChat-saved files with content hashing and hard links";
// Read only by development builds, which this build does not make.
inline constexpr std::string_view DEV_SERVER_URL = "http://localhost:14280/";

// Builds the context from constants: configuration, page files, window icon, package
// information and page grants. Fails only on a constant that does not parse.
Result<AppContext> build_context();

}  // namespace tandrel
