// A folder of the scanned tree swapped for a symbolic link to a place outside while a scan runs,
// made for real in a scan paused in a traced child: nothing outside is read, and the file is a
// scan error that says why. Each run is bounded by the traced child's time limit.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tandrel/hashing.hpp"
#include "tandrel/page_contract.hpp"
#include "tandrel/scan.hpp"
#include "tandrel/store.hpp"
#include "test_support.hpp"
#include "traced_child.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using testing::query;
using testing::write_file;
using Rows = std::vector<std::vector<std::string>>;
using Fault = testing::SyscallFault;

TEST(ScanRaceTest, AFolderSwappedForALinkDuringTheScanIsNotReadThrough) {
  if (!testing::traced_child_supported()) GTEST_SKIP() << "needs ptrace on Linux x86-64";
  for (const auto way : testing::BENEATH_WAYS) {
    SCOPED_TRACE(testing::name_of(way));
    const testing::UseBeneathWay use(way);  // inherited by the child
    testing::TempDir dir, outside;
    const fs::path db = dir / "tandrel.sqlite";
    const fs::path home = fs::path(testing::canonical_text(dir.path())) / "home";
    const fs::path files = home / "WeChat Files" / "wxid_a" / "FileStorage" / "File";
    // Two copies of one size in two folders: the second makes the scan read both.
    write_file(files / "a" / "a1.jpg", std::string(4000, 'k'));
    write_file(files / "b" / "a2.jpg", std::string(4000, 'k'));
    // Another user's folder with a file of that name and size, open to everyone.
    write_file(outside / "a2.jpg", std::string(4000, 'o'));
    ASSERT_EQ(::chmod((outside / "a2.jpg").c_str(), 0666), 0);
    {
      auto store = open_store(db);
      ASSERT_TRUE(store) << format_core_error(store.error());
      ASSERT_TRUE(insert_scan_row(*store, home.string(), 1700000000));
    }

    bool swapped = false;
    // Paused right after the walk opened folder b for its listing: b is then swapped, so the walk
    // lists the real folder and the copy's row is the real one, but its read comes after.
    const auto run = testing::run_traced(
        [&](int) {
          ScanJob job;
          job.db_path = db;
          job.root = home;
          job.scan_id = 1;
          job.sink = [](ScanEvent, const ScanProgress&) {};
          job.error_text = format_core_error;
          job.end_hook = [] {};
          run_scan(job);
        },
        {.action = Fault::Action::pause_after,
         .kind = testing::SyscallKind::open,
         .nth = 1,
         .while_paused =
             [&] {
               fs::rename(files / "b", dir / "b-moved");
               fs::create_directory_symlink(outside.path(), files / "b");
               swapped = true;
             },
         .after_open_of = "/File/b",
         .all_threads = true});
    ASSERT_FALSE(run.timed_out);
    ASSERT_EQ(run.exit_code, 0);
    ASSERT_TRUE(swapped) << "the walk never opened folder b";

    const std::string copy = (files / "b" / "a2.jpg").string();
    EXPECT_EQ(query(db, "SELECT status, files_scanned, files_hashed FROM scans"), (Rows{{"ready", "2", "1"}}));
    EXPECT_EQ(query(db, "SELECT path, hashed, IFNULL(blake3, 'NULL') FROM files ORDER BY path"),
              (Rows{{(files / "a" / "a1.jpg").string(), "1", testing::b3sum_of(files / "a" / "a1.jpg")},
                    {copy, "0", "NULL"}}))
        << "the file outside was not hashed in its place";
    EXPECT_EQ(query(db, "SELECT path, message FROM scan_errors"),
              (Rows{{copy, "symbolic link in the path: " + copy}}));
    EXPECT_EQ(testing::read_file(outside / "a2.jpg"), std::string(4000, 'o'));
  }
}

}  // namespace
}  // namespace tandrel
