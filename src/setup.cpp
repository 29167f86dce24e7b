#include <memory>
#include <optional>
#include <string>

#include "tandrel/platform.hpp"
#include "tandrel/app.hpp"
#include "tandrel/data_folder.hpp"
#include "tandrel/page_contract.hpp"
#include "tandrel/product.hpp"
#include "tandrel/store.hpp"

namespace tandrel {
namespace {

using std::filesystem::path;

std::optional<path> roaming_data_folder() {
  if (auto roaming = platform::roaming_app_data_folder()) return *roaming / platform::path_from_text(APP_IDENTIFIER);
  return std::nullopt;
}

path temporary_data_folder() { return platform::temporary_folder() / "tandrel"; }

CoreError not_private(const path& folder) {
  return error_kind::Message{"the data folder " + platform::display_text(folder) +
                             " is not a private folder of the current user (a real folder, not a link, owned by "
                             "the current user, with no access for anyone else), so it is not used"};
}

// A copy of the program that holds the instance lock alone knows that no other copy runs, so a
// scan still "running" was left by a program that ended during it. It is closed while the lock
// is held alone, before this copy can start a scan of its own. No database yet: nothing to close,
// and none is created here. A database that cannot be opened or written now is met and answered
// by the commands, and the next start-up tries again.
void close_scans_of_ended_programs(const path& db_path) {
  if (!platform::metadata(db_path)) return;
  auto store = open_store(db_path);
  if (!store) return;
  (void)close_interrupted_scans(*store, unix_seconds(platform::precise_now()), format_core_error);
}

// Every running copy holds the lock shared for its life, so no copy closes another's live scan.
// Without a lock file nothing is closed and start-up goes on.
std::shared_ptr<platform::FileLock> hold_instance_lock(const path& lock_path, const path& db_path) {
  auto lock = platform::open_lock_file(lock_path);
  if (!lock) return nullptr;
  if (const auto alone = lock->try_lock_exclusive(); alone && *alone) close_scans_of_ended_programs(db_path);
  // A failure keeps whatever this holder has: an exclusive hold only keeps other copies from closing scans.
  (void)lock->lock_shared();
  return std::make_shared<platform::FileLock>(std::move(*lock));
}

// The database lists every WeChat file path: the folder and the database files are the user's
// alone. A new database is created so (open_store); the files of an earlier version are made so.
Result<void> make_database_private(const path& db_path) {
  for (const char* suffix : {"", "-wal", "-shm"}) {
    if (auto made = platform::make_private(path(db_path).concat(suffix)); !made) {
      return std::unexpected(IoError{made.error(), {}});
    }
  }
  return {};
}

}  // namespace

path data_folder() { return roaming_data_folder().value_or(temporary_data_folder()); }

Result<path> create_data_folder() {
  if (auto roaming = roaming_data_folder()) {
    if (roaming->has_parent_path()) {
      if (auto made = platform::create_directories(roaming->parent_path()); !made) return std::unexpected(IoError{made.error(), {}});
    }
    if (auto made = platform::create_private_directory(*roaming); !made) {
      return std::unexpected(IoError{made.error(), {}});
    }
    if (auto made = platform::make_private(*roaming); !made) return std::unexpected(IoError{made.error(), {}});
    // Something other than a folder at the name is not used.
    if (auto made = platform::create_directories(*roaming); !made) return std::unexpected(IoError{made.error(), {}});
    return *roaming;
  }
  const path folder = temporary_data_folder();
  if (auto made = platform::create_private_directory(folder); !made) {
    return std::unexpected(IoError{made.error(), {}});
  }
  const auto is_private = platform::is_private_directory(folder);
  if (!is_private) return std::unexpected(IoError{is_private.error(), {}});
  if (!*is_private) return std::unexpected(not_private(folder));
  return folder;
}

Result<std::unique_ptr<AppState>> setup_app() {
  const path folder = TRY(create_data_folder());
  auto state = std::make_unique<AppState>();
  state->db_path = folder / DATABASE_FILE_NAME;
  TRY(make_database_private(state->db_path));
  state->instance_lock = hold_instance_lock(folder / INSTANCE_LOCK_FILE_NAME, state->db_path);
  return state;
}

}  // namespace tandrel
