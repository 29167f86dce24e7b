// The scan worker: walks a chosen folder's scan roots, keeps one `files` row per file worth
// linking, hashes a file as soon as a second file of its size turns up, counts extra copies, and
// reports progress through two events. Runs on a thread of its own, which alone writes to the
// database and sends the events (the walk and the reading of files run on helper threads that
// end with the scan); ends with exactly one finished event and exactly one call of the end hook,
// whatever happens.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "tandrel/errors.hpp"

namespace tandrel {

enum class ScanPhase : std::uint8_t { walking, hashing, summarizing, done, failed };

// The payload of both scan events.
struct ScanProgress {
  std::int64_t scan_id = 0;
  ScanPhase phase = ScanPhase::walking;
  std::uint64_t files_scanned = 0;      // rows inserted into `files`
  std::uint64_t files_hashed = 0;       // hashes computed and stored
  std::uint64_t files_skipped = 0;      // walk errors, skip rules, failed row inserts
  std::uint64_t bytes_scanned = 0;      // sizes of the inserted files
  std::uint64_t extra_copies = 0;       // hashed files whose hash was already seen in this scan,
                                        // other than further names of a file counted already
  std::uint64_t reclaimable_bytes = 0;  // sizes of those extra copies
  std::string current_path;             // display path of the regular file processed last, or empty
  std::optional<std::string> error;     // the error text of a failed scan
  bool operator==(const ScanProgress&) const = default;
};

// The two events of a scan; the page knows them by the names the page contract gives them.
enum class ScanEvent : std::uint8_t { progress, finished };

// Progress events after inserted files are at least this far apart.
inline constexpr std::chrono::milliseconds PROGRESS_INTERVAL{80};

// Extensions (ASCII lower case) of files that are never worth linking.
inline constexpr std::array<std::string_view, 8> SKIPPED_EXTENSIONS = {"db",   "ini",  "crc",  "tmp",
                                                                       "log",  "lock", "xlog", "info"};

// Sends an event to every page. Must not throw; a failed delivery is the sink's own business.
using ScanEventSink = std::function<void(ScanEvent event, const ScanProgress& progress)>;

// A monotonic time source; the scan uses std::chrono::steady_clock unless a test gives its own.
using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

struct ScanJob {
  std::filesystem::path db_path;
  std::filesystem::path root;       // the folder exactly as the page chose it
  std::int64_t scan_id = 0;         // its row in `scans`, inserted with status "running"
  ScanEventSink sink;
  std::function<void()> end_hook;   // called exactly once, after the finished event
  ErrorText error_text;             // the texts of its error rows and of a failed scan; required
};

// The body of a scan. All results go to the database and to the events.
void run_scan(const ScanJob& job);
void run_scan(const ScanJob& job, const MonotonicClock& clock);

// Hands the record to the sink as the event.
void emit_scan_event(const ScanEventSink& sink, ScanEvent event, const ScanProgress& progress);

// Sends the record as a progress event when forced or when PROGRESS_INTERVAL has passed since
// `last_send` (a clock reading earlier than `last_send` counts as no time passed); after a send,
// `last_send` becomes a fresh reading of the clock.
void emit_progress_throttled(const ScanEventSink& sink, const MonotonicClock& clock,
                             std::chrono::steady_clock::time_point& last_send, bool forced,
                             const ScanProgress& progress);

}  // namespace tandrel
