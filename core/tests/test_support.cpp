/*
 * Builds the shared test helpers on top of the per-platform process_id and temporary_base. TempDir
 * and the file helpers make fixtures on disk. query and exec each open their own SQLite connection
 * per call, so a test can read back what the engine wrote without sharing the engine's handles.
 * finishes_within runs work on a thread and needs a caller-given release to unblock it.
 * swap_within opens both files through RootedFiles before handing them to hard_link_swap.
 */
#include "test_support.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <fstream>
#include <future>
#include <random>
#include <sstream>
#include <thread>

#include "tandrel/platform.hpp"
#include "tandrel/rooted_files.hpp"

namespace tandrel::testing {

TempDir::TempDir() {
  // Shared by every TempDir in the process, so two folders made in one process differ even when
  // the random part repeats.
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  const auto base = temporary_base();
  for (;;) {
    // For process 4242's first folder this gives, for example, tandrel-test-4242-0-31337 below the
    // base.
    auto candidate = base / ("tandrel-test-" + std::to_string(process_id()) + "-" + std::to_string(counter++) + "-" +
                             std::to_string(rd() % 100000));
    std::error_code ec;
    // create_directory gives false when the name already exists, and the loop then tries the next
    // counter value.
    if (fs::create_directory(candidate, ec)) {
      path_ = candidate;
      break;
    }
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests may leave read-only folders behind; give them back their rights first.
  for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Links are skipped because permissions follows them and would change a folder outside path_.
    if (it->is_directory(ec) && !it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  // The iterator yields only entries below path_, so the root needs its own call; every error goes
  // to ec, so the destructor never throws.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

void make_dirs(const fs::path& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  ASSERT_FALSE(ec) << "cannot create " << path << ": " << ec.message();
}

void write_file(const fs::path& path, std::string_view content) {
  if (path.has_parent_path()) make_dirs(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  ASSERT_TRUE(out) << "cannot write " << path;
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  // A file that cannot be opened gives the empty string, with no test failure recorded.
  s << in.rdbuf();
  return s.str();
}

std::string canonical_text(const fs::path& path) {
  const auto canonical = platform::canonical_path(path);
  EXPECT_TRUE(canonical) << "no canonical path for " << path;
  return canonical ? platform::display_text(*canonical) : std::string();
}

std::vector<std::vector<std::string>> query(const fs::path& db, const std::string& sql) {
  std::vector<std::vector<std::string>> rows;
  sqlite3* conn = nullptr;
  // Read-only without create, so a missing database fails here instead of being made empty.
  if (sqlite3_open_v2(platform::narrow_path_text(db).c_str(), &conn, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "cannot open " << db << ": " << sqlite3_errmsg(conn);
    // sqlite3_open_v2 can hand back a connection even when it fails, so it is closed here too.
    sqlite3_close(conn);
    return rows;
  }
  // A scan thread may still be closing its connection (and checkpointing) when a test reads.
  sqlite3_busy_timeout(conn, 5000);
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(conn, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "bad query " << sql << ": " << sqlite3_errmsg(conn);
  } else {
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        const auto* text = sqlite3_column_text(st, i);
        // SQLite converts each value to text, so a row (3, NULL) becomes {"3", "NULL"}.
        row.emplace_back(text ? reinterpret_cast<const char*>(text) : "NULL");
      }
      rows.push_back(std::move(row));
    }
  }
  sqlite3_finalize(st);
  sqlite3_close(conn);
  return rows;
}

void exec(const fs::path& db, const std::string& sql) {
  sqlite3* conn = nullptr;
  // Unlike query, this opens read-write and creates the file when it is missing.
  ASSERT_EQ(sqlite3_open(platform::narrow_path_text(db).c_str(), &conn), SQLITE_OK);
  sqlite3_busy_timeout(conn, 5000);
  char* err = nullptr;
  const int rc = sqlite3_exec(conn, sql.c_str(), nullptr, nullptr, &err);
  EXPECT_EQ(rc, SQLITE_OK) << (err ? err : "") << " in " << sql;
  sqlite3_free(err);
  sqlite3_close(conn);
}

bool finishes_within(std::chrono::milliseconds limit, const std::function<void()>& work,
                     const std::function<void()>& release) {
  std::promise<void> done;
  auto ended = done.get_future();
  // The lambda refers to done and work in this frame, which stays alive because the worker is
  // joined before returning.
  std::thread worker([&] {
    work();
    done.set_value();
  });
  const bool in_time = ended.wait_for(limit) == std::future_status::ready;
  // release must make work return, since the join below waits without a limit.
  if (!in_time) release();
  worker.join();
  return in_time;
}

Result<std::uint64_t> swap_within(const std::vector<fs::path>& roots, const fs::path& canonical, const fs::path& target,
                                  const SwapCheck& check) {
  RootedFiles files(roots);
  // TRY returns the open error at once, so no swap is attempted unless both files open below the
  // roots.
  OpenCopy canonical_copy = TRY(files.open(platform::display_text(canonical)));
  OpenCopy target_copy = TRY(files.open(platform::display_text(target)));
  return hard_link_swap(canonical_copy, target_copy, check);
}

}  // namespace tandrel::testing
