// The built-in event service: the page's "event.listen" and "event.unlisten".
#pragma once

#include <string_view>

#include "event_listeners.hpp"
#include "tandrel/shell/application.hpp"

namespace tandrel::shell {

// Answers `operation` of the event service for the page of `window`.
InvokeAnswer answer_event_call(EventListeners& listeners, std::string_view window, std::string_view operation,
                               std::string_view args_json);

}  // namespace tandrel::shell
