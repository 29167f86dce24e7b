// Times the queries that read a scan's rows back, on a database that holds the scan:
//   query_bench <database file> [--scan <id>] [--runs <R>]
// The scan (default: the newest) must have ended. Each is run R times (default 5), each time on a
// fresh connection as the commands open it, and the median is printed in milliseconds:
//   hashed_files_ms   the rows of the report and of the link run (open_store + hashed_files)
//   report_ms         the whole preview report (open_store, every query, the plan, the QR code)
//   link_plan_ms      what a link run reads before its first swap (hashed_files + plan_links)
//   startup_close_ms  start-up's close of an interrupted scan (a "running" scan row is inserted
//                     before each run, and closed by it)
// The report changes a "ready" scan to "previewed" and each start-up close adds a "failed" scan:
// run it on a database kept for measuring. Output lines are "<name> <value>", easy to read by
// scripts.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "tandrel/errors.hpp"
#include "tandrel/page_contract.hpp"
#include "tandrel/planner.hpp"
#include "tandrel/preview_report.hpp"
#include "tandrel/store.hpp"

namespace fs = std::filesystem;

namespace {

int usage() {
  std::cerr << "usage: query_bench <database file> [--scan <id>] [--runs <R>]\n";
  return 2;
}

[[noreturn]] void fail(const tandrel::CoreError& error) {
  std::cerr << "query_bench: " << tandrel::format_core_error(error) << "\n";
  std::exit(1);
}

template <typename T>
T must(tandrel::Result<T> result) {
  if (!result) fail(result.error());
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

// One SQL query of one integer or text row, through the plain C API (no open_store: that would
// change nothing here, but the bench reads what is there).
std::string single_text(const fs::path& db, const std::string& sql, std::int64_t parameter) {
  sqlite3* conn = nullptr;
  std::string text;
  if (sqlite3_open_v2(db.c_str(), &conn, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(conn, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
      sqlite3_bind_int64(st, 1, parameter);
      while (sqlite3_step(st) == SQLITE_ROW) {
        if (!text.empty()) text += "; ";
        const auto* column = reinterpret_cast<const char*>(sqlite3_column_text(st, sqlite3_column_count(st) - 1));
        text += column != nullptr ? column : "";
      }
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(conn);
  return text;
}

// The median of `runs` timings of `work`, in milliseconds; `before` runs untimed ahead of each.
double median_ms(int runs, const std::function<void()>& work, const std::function<void()>& before = {}) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    if (before) before();
    const auto start = std::chrono::steady_clock::now();
    work();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  const std::size_t n = times.size();
  return n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const fs::path db = argv[1];
  std::int64_t scan_id = 0;
  int runs = 5;
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--scan" && i + 1 < argc) {
      scan_id = std::stoll(argv[++i]);
    } else if (arg == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::stoi(argv[++i]));
    } else {
      return usage();
    }
  }
  if (!fs::exists(db)) {
    std::cerr << "query_bench: no database at " << db << "\n";
    return 1;
  }
  if (scan_id == 0) scan_id = std::stoll("0" + single_text(db, "SELECT max(id) FROM scans WHERE ?1 = ?1", 0));

  std::size_t rows = 0;
  std::size_t ops = 0;
  const double hashed_ms = median_ms(runs, [&] {
    auto store = must(tandrel::open_store(db));
    rows = must(tandrel::hashed_files(store, scan_id)).size();
  });
  const double report_ms = median_ms(runs, [&] { must(tandrel::preview_report(db, scan_id)); });
  const double plan_ms = median_ms(runs, [&] {
    auto store = must(tandrel::open_store(db));
    ops = tandrel::plan_links(must(tandrel::hashed_files(store, scan_id))).size();
  });
  const double close_ms = median_ms(
      runs,
      [&] {
        auto store = must(tandrel::open_store(db));
        must(tandrel::close_interrupted_scans(store, 0, tandrel::format_core_error));
      },
      [&] {
        auto store = must(tandrel::open_store(db));
        must(tandrel::insert_scan_row(store, "interrupted", 0));
      });

  std::printf("scan_id %lld\n", static_cast<long long>(scan_id));
  std::printf("scans %s\n", single_text(db, "SELECT count(*) FROM scans WHERE ?1 = ?1", 0).c_str());
  std::printf("file_rows %s\n", single_text(db, "SELECT count(*) FROM files WHERE ?1 = ?1", 0).c_str());
  std::printf("hashed_rows %zu\n", rows);
  std::printf("planned_ops %zu\n", ops);
  std::printf("hashed_files_ms %.1f\n", hashed_ms);
  std::printf("report_ms %.1f\n", report_ms);
  std::printf("link_plan_ms %.1f\n", plan_ms);
  std::printf("startup_close_ms %.1f\n", close_ms);
  return 0;
}
