#include "tandrel/app_state.hpp"

#include <utility>

#include "tandrel/platform.hpp"

namespace tandrel {

namespace {

// The data folder's operation lock, held as the operation needs it.
Result<std::shared_ptr<platform::FileLock>> hold_operation_lock(const std::filesystem::path& db_path,
                                                                Operation operation) {
  // Made where the database will be, as opening the database makes its folder.
  const std::filesystem::path folder = db_path.parent_path();
  if (!folder.empty()) {
    if (auto made = platform::create_directories(folder); !made) return std::unexpected(IoError{made.error(), {}});
  }
  auto lock = platform::open_lock_file(folder / OPERATION_LOCK_FILE_NAME);
  if (!lock) return std::unexpected(IoError{lock.error(), {}});
  const auto held = operation == Operation::link_run ? lock->try_lock_exclusive() : lock->try_lock_shared();
  if (!held) return std::unexpected(IoError{held.error(), {}});
  if (!*held) return std::unexpected(error_kind::Busy{});
  return std::make_shared<platform::FileLock>(std::move(*lock));
}

}  // namespace

Result<void> begin_operation(AppState& state, Operation operation) {
  {
    // Test and set under one hold of the mutex, so of two racing callers exactly one wins.
    std::lock_guard lock(state.busy_mutex);
    if (state.busy) return std::unexpected(error_kind::Busy{});
    state.busy = true;
  }
  // The flag keeps this copy's other callers out meanwhile; no file work under the mutex.
  auto held = hold_operation_lock(state.db_path, operation);
  if (!held) {
    end_operation(state);
    return std::unexpected(std::move(held).error());
  }
  std::lock_guard lock(state.busy_mutex);
  state.operation_lock = std::move(*held);
  return {};
}

void end_operation(AppState& state) {
  std::shared_ptr<platform::FileLock> released;
  {
    std::lock_guard lock(state.busy_mutex);
    state.busy = false;
    released = std::move(state.operation_lock);
  }
  // Closed here, outside the mutex.
}

}  // namespace tandrel
