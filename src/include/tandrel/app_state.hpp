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

struct AppState {
  std::filesystem::path db_path;  // set once by setup_app, never changed
  std::mutex busy_mutex;          // guards `busy` only
  bool busy = false;              // a scan or a link run is under way
  // Held for the life of the program once setup_app has taken it; none when it could not be.
  std::shared_ptr<platform::FileLock> instance_lock;
};

// Takes the busy flag; the Busy error when it is already set.
Result<void> begin_operation(AppState& state);
// Clears the busy flag; never fails.
void end_operation(AppState& state);

}  // namespace tandrel
