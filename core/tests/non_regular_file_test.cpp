// Paths that name no regular file (a FIFO, a device, a folder) are never read and never waited
// on: every open for reading refuses them at once with "not a regular file". Each case runs with
// a timeout; a FIFO that kept a reader waiting is released afterwards, so a fault fails the test
// instead of hanging it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tandrel/platform.hpp"
#include "scan_ahead.hpp"
#include "tandrel/hashing.hpp"
#include "tandrel/page_contract.hpp"
#include "tandrel/scan.hpp"
#include "tandrel/store.hpp"
#include "test_support.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::query;
using testing::TempDir;
using testing::write_file;
using Rows = std::vector<std::vector<std::string>>;

constexpr auto LIMIT = 10s;

fs::path make_fifo(const fs::path& path) {
  if (path.has_parent_path()) testing::make_dirs(path.parent_path());
  EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
  return path;
}

// Runs `work` within LIMIT; a FIFO at `fifo` that it waits on is released.
void expect_prompt(const fs::path& fifo, const std::function<void()>& work) {
  EXPECT_TRUE(testing::finishes_within(LIMIT, work, [&] { testing::release_fifo_reader(fifo); }))
      << "waited on " << fifo;
}

TEST(NonRegularFileTest, EveryReadOfOneIsRefusedAtOnce) {
  TempDir tmp;
  const fs::path fifo = make_fifo(tmp / "pipe.jpg");
  const fs::path folder = tmp / "folder.jpg";
  testing::make_dirs(folder);
  for (const fs::path& path : {fifo, fs::path("/dev/null"), folder}) {
    SCOPED_TRACE(path.string());
    const std::string refusal = "not a regular file: " + path.string();
    expect_prompt(path, [&] {
      const auto opened = platform::open_for_read(path);
      ASSERT_FALSE(opened);
      EXPECT_EQ(opened.error().kind, platform::Error::Kind::not_regular_file);
    });
    expect_prompt(path, [&] {
      const auto digest = file_blake3(path);
      ASSERT_FALSE(digest);
      EXPECT_EQ(format_core_error(digest.error()), refusal);
      EXPECT_EQ(format_core_error(read_error(path, digest.error())), refusal);
    });
    expect_prompt(path, [&] {
      const auto identity = file_identity(path);
      ASSERT_FALSE(identity);
      EXPECT_EQ(to_command_error(identity.error()), (CommandError{"generic", refusal}));
    });
    expect_prompt(path, [&] {
      const auto identity = optional_file_identity(path);
      ASSERT_FALSE(identity) << "a name that is no regular file is an error, not an unknown identity";
      EXPECT_EQ(format_core_error(identity.error()), refusal);
    });
  }
  EXPECT_TRUE(fs::is_fifo(fifo));
}

TEST(NonRegularFileTest, AnUnreadableRegularFileIsOnlyAnUnknownIdentity) {
  TempDir tmp;
  const auto missing = optional_file_identity(tmp / "gone.jpg");
  ASSERT_TRUE(missing) << format_core_error(missing.error());
  EXPECT_FALSE(missing->has_value());
  write_file(tmp / "here.jpg", "x");
  const auto here = optional_file_identity(tmp / "here.jpg");
  ASSERT_TRUE(here && here->has_value());
  EXPECT_EQ(**here, file_identity(tmp / "here.jpg").value());
}

// The scan's own read, from the root's folder: refused at once, with the text of its scan error.
TEST(NonRegularFileTest, TheScansReadOfOneIsRefusedAtOnce) {
  TempDir tmp;
  const fs::path fifo = make_fifo(tmp / "pipe.jpg");
  const RootFolders roots({tmp.path()});
  const auto buffer = std::make_unique_for_overwrite<std::byte[]>(HASH_CHUNK_SIZE);
  expect_prompt(fifo, [&] {
    const auto digest = roots.blake3_of(fifo.string(), std::span(buffer.get(), HASH_CHUNK_SIZE));
    ASSERT_FALSE(digest);
    EXPECT_EQ(format_core_error(CoreError(digest.error())), "not a regular file: " + fifo.string());
  });
}

// A file that the walk saw as a regular file becomes a FIFO before it is hashed: the scan goes on
// and ends "ready", with the FIFO as one scan error.
TEST(NonRegularFileTest, AFifoSwappedInBeforeHashingEndsTheScanPromptly) {
  TempDir tmp;
  const fs::path db = tmp / "data" / "tandrel.sqlite";
  const fs::path storage = tmp / "WeChat Files" / "wxid_a" / "FileStorage";
  // Roots are walked in order, so "File" (the first of its size) is inserted before "MsgAttach"
  // turns up its second file of that size and has both hashed. The walk runs ahead of the rows,
  // so files of sizes of their own in "Image" keep the second file beyond the walk's lead while
  // the first one's row goes in: nothing has read the first file yet.
  const fs::path first = storage / "File" / "a.jpg";
  const fs::path second = storage / "MsgAttach" / "b.jpg";
  write_file(first, "same size");
  write_file(second, "same size");
  const std::size_t fillers = MAX_WALK_LEAD + 1;
  for (std::size_t i = 0; i < fillers; ++i) write_file(storage / "Image" / (std::to_string(i) + ".jpg"), std::string(10 + i, 'f'));

  auto store = open_store(db);
  ASSERT_TRUE(store) << format_core_error(store.error());
  ASSERT_TRUE(insert_scan_row(*store, storage.string(), 1));
  ScanJob job;
  job.db_path = db;
  job.root = tmp / "WeChat Files";
  job.scan_id = last_insert_rowid(*store);
  job.error_text = format_core_error;
  std::optional<fs::path> swapped;
  std::vector<ScanProgress> finished;
  job.sink = [&](ScanEvent event, const ScanProgress& progress) {
    // Runs on the scan's own thread, right after the first file's row went in.
    if (!swapped && fs::path(progress.current_path).filename() == "a.jpg") {
      swapped = fs::path(progress.current_path);
      fs::remove(*swapped);
      make_fifo(*swapped);
    }
    if (event == ScanEvent::finished) finished.push_back(progress);
  };
  auto clock_now = std::chrono::steady_clock::time_point{};
  const MonotonicClock every_event_sent = [&] { return clock_now += 1s; };

  expect_prompt(first, [&] { run_scan(job, every_event_sent); });
  ASSERT_TRUE(swapped) << "the first file's progress event never came";
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(finished[0].phase, ScanPhase::done);
  EXPECT_EQ(finished[0].files_scanned, 2u + fillers);
  EXPECT_EQ(finished[0].files_hashed, 1u);
  EXPECT_EQ(query(db, "SELECT status FROM scans"), (Rows{{"ready"}}));
  EXPECT_EQ(query(db, "SELECT path, message FROM scan_errors"),
            (Rows{{swapped->string(), "not a regular file: " + swapped->string()}}));
}

}  // namespace
}  // namespace tandrel
