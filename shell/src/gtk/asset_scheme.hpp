// The URI scheme handler that serves the page from the context's assets.
#pragma once

#include <webkit2/webkit2.h>

#include <string_view>

#include "tandrel/shell/assets.hpp"

namespace tandrel::shell::gtk {

void register_asset_scheme(WebKitWebContext* web_context, std::string_view scheme, const Assets& assets);

}  // namespace tandrel::shell::gtk
