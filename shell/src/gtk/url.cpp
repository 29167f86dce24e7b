#include <glib.h>

#include <string>

#include "tandrel/shell/context.hpp"

namespace tandrel::shell {

bool is_valid_url(std::string_view text) {
  const std::string url(text);
  return g_uri_is_valid(url.c_str(), G_URI_FLAGS_NONE, nullptr);
}

}  // namespace tandrel::shell
