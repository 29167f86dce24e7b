#include "tandrel/shell/fatal.hpp"

#include <cstdio>
#include <cstdlib>

namespace tandrel::shell {

void fatal_error(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::abort();
}

}  // namespace tandrel::shell
