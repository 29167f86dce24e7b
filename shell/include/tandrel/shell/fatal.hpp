// The end of the process on a failure it cannot go on from.
#pragma once

#include <string_view>

namespace tandrel::shell {

// Writes the message and a line break to the error output and ends the process at once, without
// clean-up.
[[noreturn]] void fatal_error(std::string_view message);

}  // namespace tandrel::shell
