#include "tandrel/app_state.hpp"

namespace tandrel {

Result<void> begin_operation(AppState& state) {
  // Test and set under one hold of the lock, so of two racing callers exactly one wins.
  std::lock_guard lock(state.busy_mutex);
  if (state.busy) return std::unexpected(error_kind::Busy{});
  state.busy = true;
  return {};
}

void end_operation(AppState& state) {
  std::lock_guard lock(state.busy_mutex);
  state.busy = false;
}

}  // namespace tandrel
