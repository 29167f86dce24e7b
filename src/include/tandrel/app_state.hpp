// The one piece of state every command shares.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>

#include "tandrel/errors.hpp"

namespace tandrel {

namespace platform {
class FileLock;
}

inline constexpr const char* DATABASE_FILE_NAME = "tandrel.sqlite";
// Beside the database: every running copy of the program holds a lock on it (see setup_app).
inline constexpr const char* INSTANCE_LOCK_FILE_NAME = "tandrel.lock";
// Beside the database: the lock that keeps the link runs of all copies of the program apart from
// each other and from their scans (see begin_operation).
inline constexpr const char* OPERATION_LOCK_FILE_NAME = "tandrel-operation.lock";

struct AppState {
  std::filesystem::path db_path;  // set once by setup_app, never changed
  std::mutex busy_mutex;          // guards `busy` and `operation_lock`
  bool busy = false;              // a scan or a link run is under way
  // Held for the life of the program once setup_app has taken it; none when it could not be.
  std::shared_ptr<platform::FileLock> instance_lock;
  // Held while an operation of this copy runs.
  std::shared_ptr<platform::FileLock> operation_lock;
};

enum class Operation { scan, link_run };

// Takes the busy flag, and the data folder's operation lock: shared for a scan (scans of several
// copies may run at once), alone for a link run. The Busy error when the flag is set, or when
// another copy of the program holds the lock against this operation; the I/O error when the lock
// file cannot be opened. The lock is the system's, so a copy that ends, however it ends, lets go.
Result<void> begin_operation(AppState& state, Operation operation);
// Clears the busy flag and lets go of the lock; never fails.
void end_operation(AppState& state);

}  // namespace tandrel
