// Which addresses belong to the application: the page is served under one origin, and only its
// documents may call the native side or be shown in a window's top frame.
#pragma once

#include <string_view>

#include "tandrel/shell/access.hpp"

namespace tandrel::shell {

// True when `uri` is a document of `app_origin` ("tandrel://localhost"): the origin followed by
// "/", "?", "#" or nothing.
bool is_app_address(std::string_view uri, std::string_view app_origin);

// Local for the application's own documents, Remote for every other address.
PageContext page_context_of(std::string_view uri, std::string_view app_origin);

}  // namespace tandrel::shell
