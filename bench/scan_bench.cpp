// Times one full scan of a folder and prints what it did:
//   scan_bench <folder> [--db <database file>] [--keep] [--link]
// The database file (default: a new one in the temporary folder) and its WAL and shared-memory
// files are removed first, unless --keep asks to scan into the database as it is (a database that
// holds earlier scans). Besides the scan's counters it prints the bytes this process wrote to disk
// during the scan (from /proc/self/io), the growth of the database file and the peak resident
// memory, and the largest size of the write-ahead log while the scan ran (sampled every 20 ms).
// --link then goes on as the page does: the preview report and the confirmed link run through the
// page commands, which replace the folder's duplicates by hard links (so run it on a copy). Output
// lines are "<name> <value>", easy to read by scripts.
#include <nlohmann/json.hpp>
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>

#include "tandrel/app.hpp"
#include "tandrel/errors.hpp"
#include "tandrel/page_contract.hpp"
#include "tandrel/scan.hpp"
#include "tandrel/store.hpp"

namespace fs = std::filesystem;

namespace {

int usage() {
  std::cerr << "usage: scan_bench <folder> [--db <database file>] [--keep] [--link]\n";
  return 2;
}

// A counter of /proc/self/io ("write_bytes", "cancelled_write_bytes"); -1 when unreadable.
std::int64_t io_counter(std::string_view name) {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::int64_t value = 0;
  while (io >> key >> value) {
    if (key.size() == name.size() + 1 && key.starts_with(name) && key.back() == ':') return value;
  }
  return -1;
}

std::int64_t file_bytes(const fs::path& file) {
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  return ec ? 0 : static_cast<std::int64_t>(size);
}

// The database with its write-ahead log.
std::int64_t database_bytes(const fs::path& db) { return file_bytes(db) + file_bytes(db.string() + "-wal"); }

void remove_database(const fs::path& db) {
  std::error_code ec;
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(db.string() + suffix, ec);
}

// The sum of the sizes of the files the scan hashed, read back from its rows.
std::int64_t hashed_bytes(const fs::path& db, std::int64_t scan_id) {
  sqlite3* conn = nullptr;
  std::int64_t total = -1;
  if (sqlite3_open_v2(db.c_str(), &conn, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(conn, "SELECT coalesce(sum(size), 0) FROM files WHERE scan_id = ?1 AND hashed = 1", -1,
                           &st, nullptr) == SQLITE_OK) {
      sqlite3_bind_int64(st, 1, scan_id);
      if (sqlite3_step(st) == SQLITE_ROW) total = sqlite3_column_int64(st, 0);
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(conn);
  return total;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The preview report and the confirmed link run of the scan, as the page calls them; prints
// their times and the link summary's counts. False when either was rejected or an operation failed.
bool report_and_link(const fs::path& db, std::int64_t scan_id, double scan_seconds) {
  tandrel::AppState state;
  state.db_path = db;
  tandrel::AppHandle app;
  app.state = &state;
  app.emit = [](std::string_view, std::string_view) {};
  app.pick_folder = [] { return std::optional<std::string>(); };
  const auto call = [&](std::string_view name, const nlohmann::json& args) -> std::optional<nlohmann::json> {
    const auto answer = tandrel::dispatch_command(app, name, args.dump());
    if (!answer || !answer->ok) {
      std::cerr << "scan_bench: " << name << " failed: " << (answer ? answer->json : "not a command") << "\n";
      return std::nullopt;
    }
    return nlohmann::json::parse(answer->json);
  };

  const auto report_start = std::chrono::steady_clock::now();
  if (!call("preview_report", {{"scanId", scan_id}})) return false;
  const double report_seconds = seconds_since(report_start);
  const auto link_start = std::chrono::steady_clock::now();
  const auto summary = call("confirm_hard_link", {{"scanId", scan_id}, {"confirmed", true}});
  if (!summary) return false;
  const double link_seconds = seconds_since(link_start);

  std::printf("report_seconds %.3f\n", report_seconds);
  std::printf("link_seconds %.3f\n", link_seconds);
  std::printf("total_seconds %.3f\n", scan_seconds + report_seconds + link_seconds);
  for (const char* count : {"opsOk", "opsFailed", "opsSkipped", "bytesReclaimed"}) {
    std::printf("%s %lld\n", count, (*summary)[count].get<long long>());
  }
  return (*summary)["opsFailed"].get<long long>() == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const fs::path folder = argv[1];
  fs::path db = fs::temp_directory_path() / ("tandrel-bench-" + std::to_string(::getpid()) + ".sqlite");
  bool keep = false;
  bool link = false;
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--db" && i + 1 < argc) {
      db = argv[++i];
    } else if (arg == "--keep") {
      keep = true;
    } else if (arg == "--link") {
      link = true;
    } else {
      return usage();
    }
  }
  if (!keep) remove_database(db);

  std::int64_t scan_id = 0;
  {
    auto store = tandrel::open_store(db);
    if (!store) {
      std::cerr << "scan_bench: " << tandrel::format_core_error(store.error()) << "\n";
      return 1;
    }
    if (auto inserted = tandrel::insert_scan_row(*store, fs::absolute(folder).string(), 0); !inserted) {
      std::cerr << "scan_bench: " << tandrel::format_core_error(inserted.error()) << "\n";
      return 1;
    }
    scan_id = tandrel::last_insert_rowid(*store);
  }
  // Measured from here: the scan alone, with its own connection, until that connection is closed.
  const std::int64_t bytes_before = database_bytes(db);
  const std::int64_t written_before = io_counter("write_bytes");
  const std::int64_t cancelled_before = io_counter("cancelled_write_bytes");

  std::uint64_t progress_events = 0;
  tandrel::ScanProgress finished;
  tandrel::ScanJob job;
  job.db_path = db;
  job.root = folder;
  job.scan_id = scan_id;
  job.sink = [&](tandrel::ScanEvent event, const tandrel::ScanProgress& record) {
    if (event == tandrel::ScanEvent::progress) ++progress_events;
    if (event == tandrel::ScanEvent::finished) finished = record;
  };
  job.end_hook = [] {};
  job.error_text = tandrel::format_core_error;

  // The write-ahead log's largest size while the scan runs, sampled.
  std::atomic<bool> scanning = true;
  std::int64_t peak_wal = 0;
  std::thread wal_sampler([&] {
    const fs::path wal = db.string() + "-wal";
    while (scanning.load()) {
      peak_wal = std::max(peak_wal, file_bytes(wal));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });

  const auto start = std::chrono::steady_clock::now();
  tandrel::run_scan(job);
  const double seconds = seconds_since(start);
  scanning = false;
  wal_sampler.join();

  const std::int64_t written = io_counter("write_bytes") - written_before;
  const std::int64_t cancelled = io_counter("cancelled_write_bytes") - cancelled_before;
  const std::int64_t growth = database_bytes(db) - bytes_before;
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const std::int64_t hashed = hashed_bytes(db, scan_id);

  std::printf("database %s\n", db.c_str());
  std::printf("phase %s\n", std::string(tandrel::scan_phase_text(finished.phase)).c_str());
  if (finished.error) std::printf("error %s\n", finished.error->c_str());
  std::printf("wall_seconds %.3f\n", seconds);
  std::printf("files_per_second %.0f\n", static_cast<double>(finished.files_scanned) / seconds);
  std::printf("hashed_bytes %lld\n", static_cast<long long>(hashed));
  std::printf("hashed_bytes_per_second %.0f\n", static_cast<double>(hashed) / seconds);
  std::printf("peak_rss_kib %ld\n", usage.ru_maxrss);
  std::printf("scan_id %lld\n", static_cast<long long>(scan_id));
  std::printf("written_bytes %lld\n", static_cast<long long>(written));
  std::printf("cancelled_write_bytes %lld\n", static_cast<long long>(cancelled));
  std::printf("database_growth_bytes %lld\n", static_cast<long long>(growth));
  std::printf("peak_wal_bytes %lld\n", static_cast<long long>(peak_wal));
  std::printf("files_scanned %llu\n", static_cast<unsigned long long>(finished.files_scanned));
  std::printf("files_hashed %llu\n", static_cast<unsigned long long>(finished.files_hashed));
  std::printf("files_skipped %llu\n", static_cast<unsigned long long>(finished.files_skipped));
  std::printf("bytes_scanned %llu\n", static_cast<unsigned long long>(finished.bytes_scanned));
  std::printf("extra_copies %llu\n", static_cast<unsigned long long>(finished.extra_copies));
  std::printf("reclaimable_bytes %llu\n", static_cast<unsigned long long>(finished.reclaimable_bytes));
  std::printf("progress_events %llu\n", static_cast<unsigned long long>(progress_events));
  if (finished.phase != tandrel::ScanPhase::done) return 1;
  return !link || report_and_link(db, scan_id, seconds) ? 0 : 1;
}
