/*
 * Resolves the main window's access table from the built-in service manifests, and turns a
 * resolution failure into a Message error.
 */
#include "page_grants.hpp"

namespace tandrel {

Result<PageGrants> page_grants() {
  const shell::Capability main_window{
      shell::PageContext::Local, {"main"}, {"core:default", "dialog:default", "opener:default"}};
  auto table = shell::resolve_access(shell::builtin_service_manifests(), main_window);
  if (!table) return std::unexpected(error_kind::Message{table.error()});
  return std::move(*table);
}

}  // namespace tandrel
