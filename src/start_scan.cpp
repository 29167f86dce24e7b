/*
 * Starts a scan: takes the operation flag, records a running scan row, then runs the scan on a
 * detached thread whose job reports progress through the handle's emit and clears the flag through
 * end_hook when done. The caller gets the new row id at once.
 */
#include <string>
#include <system_error>
#include <thread>

#include "tandrel/platform.hpp"
#include "tandrel/detection.hpp"
#include "tandrel/page_contract.hpp"
#include "tandrel/scan.hpp"
#include "tandrel/scan_command.hpp"
#include "tandrel/store.hpp"

namespace tandrel {
namespace {

ScanJob make_job(AppHandle& app, const AppState& state, std::string_view path, std::int64_t scan_id) {
  ScanJob job;
  job.db_path = state.db_path;
  job.root = platform::path_from_text(path);
  job.scan_id = scan_id;
  AppHandle* handle = &app;
  job.sink = [handle](ScanEvent event, const ScanProgress& progress) {
    // Events are dropped until set-up has installed emit.
    if (!handle->emit) return;
    try {
      handle->emit(scan_event_name(event), record_json(progress));
    } catch (...) {
      // A failed delivery is ignored; the scan goes on.
    }
  };
  job.end_hook = [handle] {
    if (handle->state != nullptr) end_operation(*handle->state);
  };
  job.error_text = format_core_error;
  return job;
}

}  // namespace

Result<std::int64_t> start_scan(AppHandle& app, AppState& state, std::string_view path) {
  TRY(begin_operation(state, Operation::scan));
  auto store = open_store(state.db_path);
  if (!store) {
    // Every failure before the thread exists clears the flag here, since no end_hook will run to
    // do it.
    end_operation(state);
    return std::unexpected(store.error());
  }
  const std::int64_t started_at = unix_seconds(platform::precise_now());
  if (auto inserted = insert_scan_row(*store, path, started_at); !inserted) {
    end_operation(state);
    return std::unexpected(inserted.error());
  }
  // Read right after the insert on the same connection, so it is the new scan's id.
  const std::int64_t scan_id = last_insert_rowid(*store);
  try {
    std::thread([job = make_job(app, state, path, scan_id)] { run_scan(job); }).detach();
  } catch (const std::system_error& e) {
    // The flag stays set and the row "running": nothing may run after this.
    platform::fail_fast(std::string("failed to spawn thread: ") + e.what());
  }
  return scan_id;
}

}  // namespace tandrel
