#include "tandrel/scan.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tandrel/store.hpp"
#include "test_support.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::make_dirs;
using testing::query;
using testing::TempDir;
using testing::write_file;
using Rows = std::vector<std::vector<std::string>>;

// What a scan sent and when its end hook ran, in one sequence.
struct Recorded {
  struct Event {
    std::string name;
    ScanProgress record;
    std::string json;
  };
  std::vector<Event> events;
  std::vector<std::string> log;  // event names and "end hook", in call order
  int end_calls = 0;

  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(e.name);
    return out;
  }
};

// A clock that moves on by `step` at every reading.
MonotonicClock stepping_clock(std::chrono::nanoseconds step) {
  auto now = std::make_shared<std::chrono::steady_clock::time_point>();
  return [now, step] { return *now += step; };
}

ScanProgress zero_record(std::int64_t scan_id, ScanPhase phase) {
  ScanProgress r;
  r.scan_id = scan_id;
  r.phase = phase;
  return r;
}

class ScanTest : public ::testing::Test {
 protected:
  TempDir dir;
  fs::path db = dir / "data" / "tandrel.sqlite";
  fs::path home = dir / "home";
  fs::path account = home / "WeChat Files" / "wxid_a";
  fs::path file_root = account / "FileStorage" / "File";
  fs::path image_root = account / "FileStorage" / "Image";
  fs::path msg_file_root = home / "xwechat_files" / "wxid_b" / "msg" / "file";
  std::int64_t scan_id = 0;

  // The text under which the scan stores a path below the temporary folder.
  static std::string text_of(const fs::path& p) {
    return testing::canonical_text(p.parent_path()) + std::string(1, static_cast<char>(fs::path::preferred_separator)) +
           p.filename().string();
  }

  std::int64_t new_scan(const fs::path& root) {
    auto store = open_store(db);
    EXPECT_TRUE(store.has_value()) << format_core_error(store.error());
    EXPECT_TRUE(insert_scan_row(*store, root.string(), 1700000000).has_value());
    return last_insert_rowid(*store);
  }

  Recorded scan(const fs::path& root, MonotonicClock clock = stepping_clock(1ms)) {
    scan_id = new_scan(root);
    return scan_with_id(root, scan_id, std::move(clock));
  }

  Recorded scan_with_id(const fs::path& root, std::int64_t id, MonotonicClock clock) {
    Recorded rec;
    ScanJob job;
    job.db_path = db;
    job.root = root;
    job.scan_id = id;
    job.sink = [&rec](std::string_view name, const ScanProgress& p) {
      rec.events.push_back({std::string(name), p, scan_progress_json(p)});
      rec.log.emplace_back(name);
    };
    job.end_hook = [&rec] {
      ++rec.end_calls;
      rec.log.emplace_back("end hook");
    };
    run_scan(job, clock);
    return rec;
  }

  Rows scan_row() {
    return query(db, "SELECT status, files_scanned, files_hashed, files_skipped, bytes_scanned, error, "
                     "finished_at IS NOT NULL FROM scans WHERE id = " + std::to_string(scan_id));
  }
  Rows file_rows() {
    return query(db, "SELECT path, size, hashed, blake3 IS NOT NULL FROM files WHERE scan_id = " +
                         std::to_string(scan_id) + " ORDER BY path");
  }
  Rows error_rows() {
    return query(db, "SELECT path, message FROM scan_errors WHERE scan_id = " + std::to_string(scan_id) +
                         " ORDER BY path, message");
  }
  std::set<std::string> stored_names() {
    std::set<std::string> names;
    for (const auto& row : file_rows()) names.insert(fs::path(row[0]).filename().string());
    return names;
  }
};

// The end of every scan: the end hook once, after the one "scan-finished" event, which ends the events.
void expect_single_end(const Recorded& rec) {
  EXPECT_EQ(rec.end_calls, 1);
  ASSERT_GE(rec.log.size(), 2u);
  EXPECT_EQ(rec.log.back(), "end hook");
  EXPECT_EQ(rec.log[rec.log.size() - 2], "scan-finished");
  EXPECT_EQ(std::count(rec.log.begin(), rec.log.end(), "scan-finished"), 1);
}

// The successful end: a "done" progress record with an empty path, then the same as "scan-finished".
const ScanProgress& expect_done(const Recorded& rec) {
  expect_single_end(rec);
  EXPECT_GE(rec.events.size(), 3u);
  const auto& done = rec.events[rec.events.size() - 2];
  const auto& finished = rec.events.back();
  EXPECT_EQ(done.name, "scan-progress");
  EXPECT_EQ(done.record.phase, ScanPhase::done);
  EXPECT_EQ(done.record.current_path, "");
  EXPECT_EQ(done.record.error, std::nullopt);
  EXPECT_EQ(finished.record, done.record);
  EXPECT_EQ(finished.json, done.json);
  return finished.record;
}

TEST_F(ScanTest, SuccessfulScanSendsWalkingThrottledDoneAndFinished) {
  // Seven kept files of distinct sizes and two skipped ones.
  for (int i = 1; i <= 7; ++i) write_file(file_root / ("f" + std::to_string(i) + ".jpg"), std::string(i * 10, 'x'));
  write_file(file_root / "chat.db", "database");
  write_file(file_root / ".hidden", "hidden");

  // Every reading of the clock moves it on by 30 ms, so the throttle lets the 3rd and the 6th
  // inserted file through (90 ms after the last send each time); skipped files read no clock.
  const Recorded rec = scan(home, stepping_clock(30ms));

  ASSERT_EQ(rec.names(), (std::vector<std::string>{"scan-progress", "scan-progress", "scan-progress",
                                                   "scan-progress", "scan-finished"}));
  EXPECT_EQ(rec.events[0].record, zero_record(scan_id, ScanPhase::walking));
  EXPECT_EQ(rec.events[0].json,
            "{\"scanId\":" + std::to_string(scan_id) +
                ",\"phase\":\"walking\",\"filesScanned\":0,\"filesHashed\":0,\"filesSkipped\":0,\"bytesScanned\":0,"
                "\"extraCopies\":0,\"reclaimableBytes\":0,\"currentPath\":\"\",\"error\":null}");

  std::set<std::string> stored;
  for (const auto& row : file_rows()) stored.insert(row[0]);
  for (const auto& [index, scanned] : std::vector<std::pair<int, std::uint64_t>>{{1, 3}, {2, 6}}) {
    const ScanProgress& p = rec.events[index].record;
    EXPECT_EQ(p.phase, ScanPhase::walking);
    EXPECT_EQ(p.files_scanned, scanned);
    EXPECT_EQ(p.files_hashed, 0u);
    EXPECT_TRUE(stored.contains(p.current_path)) << p.current_path << " is not the path of a stored file";
  }

  const ScanProgress& done = expect_done(rec);
  ScanProgress expected = zero_record(scan_id, ScanPhase::done);
  expected.files_scanned = 7;
  expected.files_skipped = 2;
  expected.bytes_scanned = 280;
  EXPECT_EQ(done, expected);

  EXPECT_EQ(scan_row(), (Rows{{"ready", "7", "0", "2", "280", "NULL", "1"}}));
  EXPECT_EQ(file_rows().size(), 7u);
  EXPECT_EQ(error_rows(), Rows{});
}

TEST_F(ScanTest, StoredRowsCarryPathSizeIdentityAndTime) {
  write_file(file_root / "a.jpg", "content-a");
  fs::last_write_time(file_root / "a.jpg", fs::file_time_type::clock::from_sys(
                                               std::chrono::sys_seconds(std::chrono::seconds(1600000000))));
  const Recorded rec = scan(file_root);
  expect_done(rec);

  const std::string index = testing::file_index_text(file_root / "a.jpg");
  EXPECT_EQ(query(db, "SELECT path, size, length(volume_key), file_index, mtime_secs, hashed FROM files"),
            (Rows{{text_of(file_root / "a.jpg"), "9", "8", index, "1600000000", "0"}}));
}

TEST_F(ScanTest, UnresolvableFolderEndsWithOneFailedRecord) {
  make_dirs(home / "empty");
  make_dirs(home / "Cache" / "FileStorage" / "File");
  struct Case {
    fs::path root;
    std::string message;
  };
  const std::vector<Case> cases = {
      {home / "missing", "path not found: " + (home / "missing").string()},
      {home / "empty", "not a WeChat file-storage directory: " + testing::canonical_text(home / "empty")},
      {home / "Cache", "not a WeChat file-storage directory: " + testing::canonical_text(home / "Cache")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root);
    const Recorded rec = scan(c.root);
    // No "walking" event: the folder never resolved.
    ASSERT_EQ(rec.names(), std::vector<std::string>{"scan-finished"});
    ScanProgress expected = zero_record(scan_id, ScanPhase::failed);
    expected.error = c.message;
    EXPECT_EQ(rec.events[0].record, expected);
    expect_single_end(rec);
    EXPECT_EQ(scan_row(), (Rows{{"failed", "0", "0", "0", "0", c.message, "1"}}));
  }
}

TEST_F(ScanTest, UnopenableDatabaseLeavesTheRowRunning) {
  TANDREL_RUN_UNPRIVILEGED();
  write_file(file_root / "a.jpg", "a");
  scan_id = new_scan(home);
  fs::permissions(db, fs::perms::none);
  auto expected_error = open_store(db);
  ASSERT_FALSE(expected_error.has_value());

  const Recorded rec = scan_with_id(home, scan_id, stepping_clock(1ms));

  ASSERT_EQ(rec.names(), std::vector<std::string>{"scan-finished"});
  ScanProgress expected = zero_record(scan_id, ScanPhase::failed);
  expected.error = format_core_error(expected_error.error());
  EXPECT_FALSE(expected.error->empty());
  EXPECT_EQ(rec.events[0].record, expected);
  expect_single_end(rec);

  fs::permissions(db, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(scan_row(), (Rows{{"running", "0", "0", "0", "0", "NULL", "0"}}));
  EXPECT_EQ(query(db, "SELECT count(*) FROM files"), (Rows{{"0"}}));
}

TEST_F(ScanTest, SkipRules) {
  struct Case {
    const char* name;
    bool kept;
  };
  std::vector<Case> cases = {
      {"photo.jpg", true},          {"archive.tar.gz", true},     {"noext", true},
      {"db", true},                 {"wal", true},                {"name.", true},
      {"x.logs", true},             {"notes.journal", true},      {"a.DB", false},
      {"b.Log", false},             {"c.LOCK", false},            {"d.ini", false},
      {"e.crc", false},             {"f.tmp", false},             {"g.xlog", false},
      {"h.INFO", false},            {"x.db-wal", false},          {"chat.db-journal", false},
      {"y.db-SHM", false},          {".hidden", false},           {"~notes.docx", false},
      {"p.jpg.tandrel.bak", false}, {"q.JPG.Tandrel.BAK", false}, {"log", false},
      {"Backup", false},            {"TEMP", false},
  };
#ifdef _WIN32
  // Windows drops a trailing dot from a file name, so "name." cannot be made there.
  std::erase_if(cases, [](const Case& c) { return std::string_view(c.name).ends_with('.'); });
#endif
  std::uint64_t size = 1;
  std::set<std::string> expected_kept;
  int expected_skipped = 0;
  for (const Case& c : cases) {
    write_file(file_root / c.name, std::string(size++, 'k'));  // distinct sizes: nothing is hashed
    if (c.kept) {
      expected_kept.insert(c.name);
    } else {
      ++expected_skipped;
    }
  }
  write_file(file_root / "empty.jpg", "");
  ++expected_skipped;
  // Pruned folders: their files are neither kept nor counted.
  write_file(file_root / "2024-01" / "logs" / "in_logs.jpg", "pruned one");
  write_file(file_root / "Thumb" / "in_thumb.jpg", "pruned two");
  write_file(file_root / "2024-01" / "kept_in_month.jpg", "kept in a month folder");
  expected_kept.insert("kept_in_month.jpg");

  const Recorded rec = scan(account);
  const ScanProgress& done = expect_done(rec);

  const std::set<std::string> stored = stored_names();
  for (const Case& c : cases) EXPECT_EQ(stored.contains(c.name), c.kept) << c.name;
  EXPECT_EQ(stored, expected_kept);
  EXPECT_EQ(done.files_skipped, static_cast<std::uint64_t>(expected_skipped));
  EXPECT_EQ(done.files_scanned, expected_kept.size());
  EXPECT_EQ(scan_row()[0][3], std::to_string(expected_skipped));
  EXPECT_EQ(error_rows(), Rows{});
}

TEST_F(ScanTest, SizeFirstHashingCounters) {
  struct File {
    fs::path where;  // relative to the home folder
    std::string content;
  };
  struct Case {
    const char* name;
    std::vector<File> files;
    std::uint64_t hashed, extra, reclaimable;
  };
  const fs::path f = "WeChat Files/wxid_a/FileStorage/File";
  const fs::path i = "WeChat Files/wxid_a/FileStorage/Image";
  const fs::path m = "xwechat_files/wxid_b/msg/file";
  const std::string a(100, 'a'), b(100, 'b'), c(100, 'c');
  const std::vector<Case> cases = {
      {"unique sizes are never hashed", {{f / "1", "one"}, {f / "2", "two!"}, {i / "3", "three"}}, 0, 0, 0},
      {"two equal files", {{f / "1", a}, {f / "2", a}}, 2, 1, 100},
      {"two files of one size, other content", {{f / "1", a}, {f / "2", b}}, 2, 0, 0},
      {"three copies", {{f / "1", a}, {i / "2", a}, {f / "3", a}}, 3, 2, 200},
      {"three of one size, two equal", {{f / "1", a}, {f / "2", b}, {f / "3", a}, {f / "4", c}}, 4, 1, 100},
      {"copies in two roots of two layouts", {{f / "1", a}, {m / "2", a}, {m / "3", "odd size"}}, 2, 1, 100},
  };
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.name);
    fs::remove_all(home);
    for (const File& file : cs.files) write_file(home / file.where, file.content);
    make_dirs(home / m);

    // 100 ms per reading: every inserted file gets its own progress record.
    const Recorded rec = scan(home, stepping_clock(100ms));
    const ScanProgress& done = expect_done(rec);
    EXPECT_EQ(done.files_scanned, cs.files.size());
    EXPECT_EQ(done.files_hashed, cs.hashed);
    EXPECT_EQ(done.extra_copies, cs.extra);
    EXPECT_EQ(done.reclaimable_bytes, cs.reclaimable);
    EXPECT_EQ(scan_row()[0][2], std::to_string(cs.hashed));

    // The phase turns to "hashing" at the first size collision and stays there.
    ASSERT_EQ(rec.events.size(), cs.files.size() + 3);
    bool collided = false;
    for (std::size_t k = 1; k <= cs.files.size(); ++k) {
      const ScanProgress& p = rec.events[k].record;
      collided = collided || p.files_hashed > 0;
      EXPECT_EQ(p.phase, collided ? ScanPhase::hashing : ScanPhase::walking) << "record " << k;
    }

    // Stored hashes: equal content gives equal hashes; rows of a unique size stay unhashed.
    const Rows rows = query(db, "SELECT size, hashed, blake3 FROM files WHERE scan_id = " + std::to_string(scan_id));
    std::map<std::string, std::set<std::string>> hashes_by_size;
    for (const auto& row : rows) {
      const auto same_size = std::count_if(rows.begin(), rows.end(), [&](const auto& r) { return r[0] == row[0]; });
      if (same_size == 1) {
        EXPECT_EQ(row[1], "0");
        EXPECT_EQ(row[2], "NULL");
      } else {
        EXPECT_EQ(row[1], "1");
        EXPECT_EQ(row[2].size(), 64u);
        hashes_by_size[row[0]].insert(row[2]);
      }
    }
    std::uint64_t distinct = 0;
    for (const auto& [size, hashes] : hashes_by_size) distinct += hashes.size();
    EXPECT_EQ(cs.hashed - distinct, cs.extra);
  }
}

TEST_F(ScanTest, FileOfAUniqueSizeIsNeverRead) {
  TANDREL_RUN_UNPRIVILEGED();
  // Nobody may read these two files: reading one would leave a scan error.
  write_file(file_root / "unique.jpg", "a size of its own");
  write_file(file_root / "pair_locked.jpg", "pair-1");
  write_file(file_root / "pair_open.jpg", "pair-2");
  fs::permissions(file_root / "unique.jpg", fs::perms::none);
  fs::permissions(file_root / "pair_locked.jpg", fs::perms::none);

  const Recorded rec = scan(file_root);
  const ScanProgress& done = expect_done(rec);

  EXPECT_EQ(done.files_scanned, 3u);
  EXPECT_EQ(done.files_hashed, 1u);
  EXPECT_EQ(done.extra_copies, 0u);
  EXPECT_EQ(query(db, "SELECT hashed, blake3, volume_key, file_index FROM files WHERE path LIKE '%/unique.jpg'"),
            (Rows{{"0", "NULL", "NULL", "NULL"}}));
  EXPECT_EQ(query(db, "SELECT hashed, blake3 IS NULL FROM files WHERE path LIKE '%/pair_locked.jpg'"),
            (Rows{{"0", "1"}}));
  // Only the file whose size another file shares was opened for its content.
  EXPECT_EQ(error_rows(), (Rows{{text_of(file_root / "pair_locked.jpg"), "Permission denied (os error 13)"}}));
  EXPECT_EQ(scan_row()[0][0], "ready");
}

TEST_F(ScanTest, FileWhosePathIsNotValidTextIsLeftOutWithAnError) {
  TANDREL_POSIX_ONLY("names that are bytes rather than text");
  // Its stored text would name "bad\uFFFD.jpg", which here is another file with other content.
  write_file(file_root / "bad\xFF.jpg", "same content");
  write_file(file_root / "bad\xEF\xBF\xBD.jpg", "other things");
  write_file(file_root / "good.jpg", "same content");

  const Recorded rec = scan(file_root);
  const ScanProgress& done = expect_done(rec);

  EXPECT_EQ(stored_names(), (std::set<std::string>{"bad\xEF\xBF\xBD.jpg", "good.jpg"}));
  EXPECT_EQ(done.files_skipped, 1u);
  EXPECT_EQ(done.files_hashed, 2u);  // the two valid names of one size; they differ
  EXPECT_EQ(done.extra_copies, 0u);
  EXPECT_EQ(error_rows(), (Rows{{text_of(file_root) + "/bad\xEF\xBF\xBD.jpg",
                                 "the path is not valid Unicode text, so the file cannot be linked safely and is "
                                 "left out"}}));
}

TEST_F(ScanTest, LinksInsideARootAreNeitherFollowedNorCounted) {
  TANDREL_NEEDS_SYMLINKS();
  write_file(file_root / "real.jpg", "real content");
  write_file(home / "outside" / "elsewhere.jpg", "real content");
  write_file(home / "outside" / "other.jpg", "other");
  fs::create_directory_symlink(home / "outside", file_root / "folder_link");
  fs::create_symlink(file_root / "real.jpg", file_root / "file_link.jpg");
  fs::create_symlink(home / "nowhere", file_root / "dangling.jpg");

  const Recorded rec = scan(file_root);
  const ScanProgress& done = expect_done(rec);

  EXPECT_EQ(stored_names(), std::set<std::string>{"real.jpg"});
  EXPECT_EQ(done.files_skipped, 0u);
  EXPECT_EQ(done.files_hashed, 0u);
  EXPECT_EQ(error_rows(), Rows{});
}

TEST_F(ScanTest, RootThatIsALinkToAFolderIsWalkedThrough) {
  TANDREL_NEEDS_SYMLINKS();
  write_file(home / "real_media" / "one.jpg", "same");
  write_file(home / "real_media" / "sub" / "two.jpg", "same");
  make_dirs(account / "FileStorage");
  fs::create_directory_symlink(home / "real_media", file_root);

  const Recorded rec = scan(account);
  const ScanProgress& done = expect_done(rec);

  const std::string root_text = fs::canonical(account).string() + "/FileStorage/File";
  EXPECT_EQ(file_rows(), (Rows{{root_text + "/one.jpg", "4", "1", "1"}, {root_text + "/sub/two.jpg", "4", "1", "1"}}));
  EXPECT_EQ(done.extra_copies, 1u);
}

TEST_F(ScanTest, WalkErrorsAreStoredUnderTheScanRoot) {
  TANDREL_RUN_UNPRIVILEGED();
  write_file(file_root / "ok.jpg", "fine");
  write_file(file_root / "closed" / "hidden_inside.jpg", "never listed");
  write_file(file_root / "listable" / "unreadable_entry.jpg", "listed but not readable");
  fs::permissions(file_root / "closed", fs::perms::none);
  // Readable but not searchable: the names can be listed, their metadata cannot be read.
  fs::permissions(file_root / "listable", fs::perms::owner_read);

  const Recorded rec = scan(file_root);
  const ScanProgress& done = expect_done(rec);

  const std::string root_text = fs::canonical(file_root).string();
  EXPECT_EQ(error_rows(),
            (Rows{{root_text, "IO error for operation on " + root_text + "/closed: Permission denied (os error 13)"},
                  {root_text, "IO error for operation on " + root_text +
                                  "/listable/unreadable_entry.jpg: Permission denied (os error 13)"}}));
  EXPECT_EQ(done.files_skipped, 2u);
  EXPECT_EQ(done.files_scanned, 1u);
  EXPECT_EQ(scan_row()[0][0], "ready");
}

TEST_F(ScanTest, RootBelowASkippedFolderIsReadyWithNoFiles) {
  const fs::path chosen = home / "Backup" / "WeChat Files" / "wxid_a" / "FileStorage" / "File";
  write_file(chosen / "a.jpg", "a");
  write_file(chosen / "b.jpg", "a");

  const Recorded rec = scan(chosen);

  ASSERT_EQ(rec.names(), (std::vector<std::string>{"scan-progress", "scan-progress", "scan-finished"}));
  EXPECT_EQ(rec.events[0].record, zero_record(scan_id, ScanPhase::walking));
  EXPECT_EQ(expect_done(rec), zero_record(scan_id, ScanPhase::done));
  EXPECT_EQ(scan_row(), (Rows{{"ready", "0", "0", "0", "0", "NULL", "1"}}));
  EXPECT_EQ(file_rows(), Rows{});
  EXPECT_EQ(error_rows(), Rows{});
}

// Database failures, provoked by triggers that refuse one kind of write.
TEST_F(ScanTest, DatabaseFailuresDuringTheScan) {
  struct Case {
    const char* name;
    const char* triggers;
    bool ready;
    std::string error;  // the scan's error text when it failed
  };
  const std::vector<Case> cases = {
      {"a refused file row is skipped and recorded",
       "CREATE TRIGGER t1 BEFORE INSERT ON files WHEN NEW.path LIKE '%refused.jpg' "
       "BEGIN SELECT RAISE(ABORT, 'file row refused'); END;",
       true, ""},
      {"a refused scan error row ends the scan",
       "CREATE TRIGGER t1 BEFORE INSERT ON files WHEN NEW.path LIKE '%refused.jpg' "
       "BEGIN SELECT RAISE(ABORT, 'file row refused'); END;"
       "CREATE TRIGGER t2 BEFORE INSERT ON scan_errors BEGIN SELECT RAISE(ABORT, 'error row refused'); END;",
       false, "error row refused"},
      {"a refused hash ends the scan",
       "CREATE TRIGGER t1 BEFORE UPDATE OF blake3 ON files BEGIN SELECT RAISE(ABORT, 'hash refused'); END;", false,
       "hash refused"},
      {"a refused final status ends the scan",
       "CREATE TRIGGER t1 BEFORE UPDATE ON scans WHEN NEW.status = 'ready' "
       "BEGIN SELECT RAISE(ABORT, 'ready refused'); END;",
       false, "ready refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir fresh;
    db = fresh / "tandrel.sqlite";
    write_file(file_root / "a.jpg", "twin");
    write_file(file_root / "b.jpg", "twin");
    write_file(file_root / "refused.jpg", "refused!");
    write_file(file_root / "c.jpg", "a longer file");
    new_scan(home);  // creates the schema
    testing::exec(db, c.triggers);

    const Recorded rec = scan(home, stepping_clock(100ms));

    if (c.ready) {
      const ScanProgress& done = expect_done(rec);
      EXPECT_EQ(done.files_scanned, 3u);
      EXPECT_EQ(done.files_skipped, 1u);
      EXPECT_EQ(done.extra_copies, 1u);
      EXPECT_EQ(error_rows(), (Rows{{text_of(file_root / "refused.jpg"), "file row refused"}}));
      EXPECT_EQ(scan_row()[0][0], "ready");
      // A refused row sends no progress record: one per inserted file only.
      EXPECT_EQ(rec.events.size(), 3u + 3u);
    } else {
      expect_single_end(rec);
      ScanProgress expected = zero_record(scan_id, ScanPhase::failed);
      expected.error = c.error;
      // Zero counters although files were scanned before the failure.
      EXPECT_EQ(rec.events.back().record, expected);
      EXPECT_EQ(rec.events.front().record.phase, ScanPhase::walking);
      for (const auto& e : rec.events) EXPECT_NE(e.record.phase, ScanPhase::done);
      EXPECT_EQ(scan_row(), (Rows{{"failed", "0", "0", "0", "0", c.error, "1"}}));
    }
    fs::remove_all(home);
  }
}

}  // namespace
}  // namespace tandrel
