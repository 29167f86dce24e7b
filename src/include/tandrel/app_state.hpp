// The one piece of state every command shares.
#pragma once

#include <filesystem>
#include <mutex>

#include "tandrel/errors.hpp"

namespace tandrel {

inline constexpr const char* DATABASE_FILE_NAME = "tandrel.sqlite";

struct AppState {
  std::filesystem::path db_path;  // set once by setup_app, never changed
  std::mutex busy_mutex;          // guards `busy` only
  bool busy = false;              // a scan or a link run is under way
};

// Takes the busy flag; the Busy error when it is already set.
Result<void> begin_operation(AppState& state);
// Clears the busy flag; never fails.
void end_operation(AppState& state);

}  // namespace tandrel
