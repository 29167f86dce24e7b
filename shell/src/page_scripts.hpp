// The page scripts compiled in from shell/src/scripts.
#pragma once

#include <string_view>

namespace tandrel::shell::page_scripts {

extern const std::string_view bridge;  // with @TRANSPORT@ and @PAGE_KEY@ still to be put in
extern const std::string_view opener;
extern const std::string_view dialog;

}  // namespace tandrel::shell::page_scripts
