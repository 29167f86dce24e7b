// A broken invariant ends the whole process at once, on whatever thread it happens.
#pragma once

#include <string_view>

namespace tandrel {

// Writes the message to the error output and terminates without clean-up.
[[noreturn]] void fatal_error(std::string_view message);

}  // namespace tandrel
