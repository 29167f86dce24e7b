#include "tandrel/platform.hpp"
#include "startup_failure.hpp"

namespace tandrel {

// Started from a terminal, the error output is where the user looks.
void startup_failed(std::string_view message) { platform::fail_fast(message); }

void require_web_view_runtime() {}

}  // namespace tandrel
