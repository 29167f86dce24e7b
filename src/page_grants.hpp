// What the page in the window "main" may call beyond the program's own commands.
#pragma once

#include "tandrel/errors.hpp"
#include "tandrel/shell/access.hpp"
#include "tandrel/shell/manifests.hpp"

namespace tandrel {

using PageGrants = shell::AccessTable;
using shell::URL_SCOPE;

// The default sets of the core services, the dialog service and the URL opener, each operation
// granted to local pages of the window "main" only; the opener's global scope is URL_SCOPE.
Result<PageGrants> page_grants();

}  // namespace tandrel
