#include "page_origin.hpp"

namespace tandrel::shell {

bool is_app_address(std::string_view uri, std::string_view app_origin) {
  if (app_origin.empty() || !uri.starts_with(app_origin)) return false;
  const std::string_view rest = uri.substr(app_origin.size());
  // "tandrel://localhost.example/" or "tandrel://localhost:8080/" is another origin.
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

PageContext page_context_of(std::string_view uri, std::string_view app_origin) {
  return is_app_address(uri, app_origin) ? PageContext::Local : PageContext::Remote;
}

}  // namespace tandrel::shell
