// Times the whole job on a folder, as the page drives it: a full scan into a fresh database, the
// preview report, and the confirmed link run through the page commands:
//   link_bench <folder> --db <database file>
// The folder's duplicates are replaced by hard links, so run it on a copy. Output lines are
// "<name> <value>", easy to read by scripts.
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>

#include "tandrel/app.hpp"
#include "tandrel/errors.hpp"
#include "tandrel/scan.hpp"
#include "tandrel/store.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The command's JSON result; nullopt (with a message) when it was rejected.
std::optional<nlohmann::json> call(tandrel::AppHandle& app, std::string_view name, const nlohmann::json& args) {
  const auto answer = tandrel::dispatch_command(app, name, args.dump());
  if (!answer || !answer->ok) {
    std::cerr << "link_bench: " << name << " failed: " << (answer ? answer->json : "not a command") << "\n";
    return std::nullopt;
  }
  return nlohmann::json::parse(answer->json);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || std::string_view(argv[2]) != "--db") {
    std::cerr << "usage: link_bench <folder> --db <database file>\n";
    return 2;
  }
  const fs::path folder = argv[1];
  const fs::path db = argv[3];
  std::error_code ec;
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(db.string() + suffix, ec);

  tandrel::AppState state;
  state.db_path = db;
  tandrel::AppHandle app;
  app.state = &state;
  app.emit = [](std::string_view, std::string_view) {};
  app.pick_folder = [] { return std::optional<std::string>(); };

  const auto start = Clock::now();
  std::int64_t scan_id = 0;
  {
    auto store = tandrel::open_store(db);
    if (!store || !tandrel::insert_scan_row(*store, fs::absolute(folder).string(), 0)) {
      std::cerr << "link_bench: cannot create the database " << db << "\n";
      return 1;
    }
    scan_id = tandrel::last_insert_rowid(*store);
  }
  tandrel::ScanProgress finished;
  tandrel::ScanJob job;
  job.db_path = db;
  job.root = folder;
  job.scan_id = scan_id;
  job.sink = [&](std::string_view name, const tandrel::ScanProgress& record) {
    if (name == tandrel::SCAN_FINISHED_EVENT) finished = record;
  };
  tandrel::run_scan(job);
  if (finished.phase != tandrel::ScanPhase::done) {
    std::cerr << "link_bench: the scan failed: " << finished.error.value_or("") << "\n";
    return 1;
  }
  const double scan_seconds = seconds_since(start);

  const auto report_start = Clock::now();
  const auto report = call(app, "preview_report", {{"scanId", scan_id}});
  if (!report) return 1;
  const double report_seconds = seconds_since(report_start);

  const auto link_start = Clock::now();
  const auto summary = call(app, "confirm_hard_link", {{"scanId", scan_id}, {"confirmed", true}});
  if (!summary) return 1;
  const double link_seconds = seconds_since(link_start);

  std::printf("scan_seconds %.3f\n", scan_seconds);
  std::printf("report_seconds %.3f\n", report_seconds);
  std::printf("link_seconds %.3f\n", link_seconds);
  std::printf("total_seconds %.3f\n", seconds_since(start));
  std::printf("extra_copies %llu\n", static_cast<unsigned long long>(finished.extra_copies));
  std::printf("ops_ok %lld\n", (*summary)["opsOk"].get<long long>());
  std::printf("ops_failed %lld\n", (*summary)["opsFailed"].get<long long>());
  std::printf("ops_skipped %lld\n", (*summary)["opsSkipped"].get<long long>());
  std::printf("bytes_reclaimed %lld\n", (*summary)["bytesReclaimed"].get<long long>());
  return (*summary)["opsFailed"].get<long long>() == 0 ? 0 : 1;
}
