#include "tandrel/scan.hpp"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tandrel/platform.hpp"
#include "scan_batch.hpp"
#include "scan_walk.hpp"
#include "tandrel/hashing.hpp"
#include "tandrel/page_contract.hpp"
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

  Recorded scan_with_id(const fs::path& root, std::int64_t id, MonotonicClock clock,
                        std::optional<BatchLimits> limits = std::nullopt) {
    Recorded rec;
    ScanJob job;
    job.db_path = db;
    job.root = root;
    job.scan_id = id;
    job.error_text = format_core_error;
    job.sink = [&rec](ScanEvent event, const ScanProgress& p) {
      const std::string_view name = scan_event_name(event);
      rec.events.push_back({std::string(name), p, record_json(p)});
      rec.log.emplace_back(name);
    };
    job.end_hook = [&rec] {
      ++rec.end_calls;
      rec.log.emplace_back("end hook");
    };
    if (limits) {
      run_scan(job, clock, *limits);
    } else {
      run_scan(job, clock);
    }
    return rec;
  }

  // A scan whose batches hold at most `rows` rows and do not fall due by age while a test runs
  // (the scan also waits for the walk and for hashes no longer than until a batch falls due).
  Recorded scan_in_batches(const fs::path& root, std::size_t rows) {
    scan_id = new_scan(root);
    return scan_with_id(root, scan_id, stepping_clock(1ms), BatchLimits{rows, std::chrono::hours(24)});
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
    fs::path name_of = {};  // when set: a further name (hard link) of this earlier file instead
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
      // Names that already share a file are no copies of each other, however many there are.
      {"three names of one file", {{f / "1", a}, {i / "2", "", f / "1"}, {m / "3", "", f / "1"}}, 3, 0, 0},
      {"a copy with two names", {{f / "1", a}, {f / "2", a}, {i / "3", "", f / "2"}, {m / "4", "", f / "1"}}, 4, 1, 100},
  };
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.name);
    fs::remove_all(home);
    for (const File& file : cs.files) {
      if (file.name_of.empty()) {
        write_file(home / file.where, file.content);
      } else {
        make_dirs((home / file.where).parent_path());
        fs::create_hard_link(home / file.name_of, home / file.where);
      }
    }
    make_dirs(home / m);

    // 100 ms per reading: every inserted file gets its own progress record.
    const Recorded rec = scan(home, stepping_clock(100ms));
    const ScanProgress& done = expect_done(rec);
    EXPECT_EQ(done.files_scanned, cs.files.size());
    EXPECT_EQ(done.files_hashed, cs.hashed);
    EXPECT_EQ(done.extra_copies, cs.extra);
    EXPECT_EQ(done.reclaimable_bytes, cs.reclaimable);
    EXPECT_EQ(scan_row()[0][2], std::to_string(cs.hashed));

    // The phase turns to "hashing" at the first size collision and stays there; no record ever
    // counts more copies than the end does (names of one file never count, not even for a while).
    ASSERT_EQ(rec.events.size(), cs.files.size() + 3);
    bool collided = false;
    for (std::size_t k = 1; k <= cs.files.size(); ++k) {
      const ScanProgress& p = rec.events[k].record;
      collided = collided || p.files_hashed > 0;
      EXPECT_EQ(p.phase, collided ? ScanPhase::hashing : ScanPhase::walking) << "record " << k;
      EXPECT_LE(p.extra_copies, cs.extra) << "record " << k;
      EXPECT_LE(p.reclaimable_bytes, cs.reclaimable) << "record " << k;
    }

    // Stored hashes: equal content gives equal hashes; rows of a unique size stay unhashed. The
    // extra copies are the distinct files of each hash but one.
    const Rows rows = query(db, "SELECT size, hashed, blake3, volume_key || ':' || file_index FROM files "
                                "WHERE scan_id = " + std::to_string(scan_id));
    std::map<std::string, std::set<std::string>> files_by_hash;
    for (const auto& row : rows) {
      const auto same_size = std::count_if(rows.begin(), rows.end(), [&](const auto& r) { return r[0] == row[0]; });
      if (same_size == 1) {
        EXPECT_EQ(row[1], "0");
        EXPECT_EQ(row[2], "NULL");
      } else {
        EXPECT_EQ(row[1], "1");
        EXPECT_EQ(row[2].size(), 64u);
        ASSERT_NE(row[3], "NULL");
        files_by_hash[row[2]].insert(row[3]);
      }
    }
    std::uint64_t extra_files = 0;
    for (const auto& [hash, files] : files_by_hash) extra_files += files.size() - 1;
    EXPECT_EQ(extra_files, cs.extra);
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
  // Its identity comes from the walk's own reading of the listing where the system gives it there,
  // which needs no read access; where it does not, the file cannot be opened for it: NULL.
  std::vector<std::string> unique_row = {"0", "NULL", "NULL", "NULL"};
  const auto listing = platform::read_directory(file_root);
  ASSERT_TRUE(listing.has_value());
  for (const auto& entry : listing->entries) {
    if (entry.path.filename() == "unique.jpg" && entry.metadata && entry.metadata->identity) {
      const auto& id = *entry.metadata->identity;
      const FileIdentity identity = file_identity_texts(id.volume_serial, id.file_index);
      unique_row = {"0", "NULL", identity.volume_key, identity.file_index};
    }
  }
  EXPECT_EQ(query(db, "SELECT hashed, blake3, volume_key, file_index FROM files WHERE path LIKE '%/unique.jpg'"),
            Rows{unique_row});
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

// Files in three roots that the walk takes in this order: File, Image, MsgAttach; the one file of
// Image is the refused one, so what came before it and what came after it are known.
TEST_F(ScanTest, BatchesKeepWhatWasCommittedAndNothingThatWasUndone) {
  struct Case {
    const char* name;
    const char* triggers;
    std::size_t batch_rows;
    bool ready;
    std::string error;                 // the failed scan's text
    std::set<std::string> stored;      // file names with a row afterwards
    Rows errors;                       // scan_errors rows: name and message
  };
  const std::set<std::string> before = {"f1.jpg", "f2.jpg", "f3.jpg"};
  const std::set<std::string> all = {"f1.jpg", "f2.jpg", "f3.jpg", "m1.jpg", "m2.jpg"};
  const char* refuse_row = "CREATE TRIGGER t1 BEFORE INSERT ON files WHEN NEW.path LIKE '%refused.jpg' "
                           "BEGIN SELECT RAISE(ABORT, 'file row refused'); END;";
  const std::vector<Case> cases = {
      {"a refused row in the middle of a batch costs that row only", refuse_row, 1000, true, "", all,
       Rows{{"refused.jpg", "file row refused"}}},
      {"a refused error row ends the scan and keeps what the open batch held",
       "CREATE TRIGGER t1 BEFORE INSERT ON files WHEN NEW.path LIKE '%refused.jpg' "
       "BEGIN SELECT RAISE(ABORT, 'file row refused'); END;"
       "CREATE TRIGGER t2 BEFORE INSERT ON scan_errors BEGIN SELECT RAISE(ABORT, 'error row refused'); END;",
       1000, false, "error row refused", before, Rows{}},
      {"a failure that undoes the open batch ends the scan; earlier batches stay",
       "CREATE TRIGGER t1 BEFORE INSERT ON files WHEN NEW.path LIKE '%refused.jpg' "
       "BEGIN SELECT RAISE(ROLLBACK, 'batch undone'); END;",
       2, false, "batch undone", {}, Rows{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir fresh;
    db = fresh / "tandrel.sqlite";
    for (int i = 1; i <= 3; ++i) write_file(file_root / ("f" + std::to_string(i) + ".jpg"), std::string(i, 'f'));
    write_file(image_root / "refused.jpg", std::string(10, 'r'));
    for (int i = 1; i <= 2; ++i) {
      write_file(account / "FileStorage" / "MsgAttach" / ("m" + std::to_string(i) + ".jpg"), std::string(20 + i, 'm'));
    }
    new_scan(home);  // creates the schema
    testing::exec(db, c.triggers);

    const Recorded rec = scan_in_batches(home, c.batch_rows);

    std::set<std::string> stored = stored_names();
    Rows errors;
    for (const auto& row : error_rows()) errors.push_back({fs::path(row[0]).filename().string(), row[1]});
    EXPECT_EQ(errors, c.errors);
    if (c.ready) {
      const ScanProgress& done = expect_done(rec);
      EXPECT_EQ(stored, c.stored);
      EXPECT_EQ(done.files_scanned, 5u);
      EXPECT_EQ(done.files_skipped, 1u);
      EXPECT_EQ(scan_row(), (Rows{{"ready", "5", "0", "1", "49", "NULL", "1"}}));
    } else {
      expect_single_end(rec);
      ScanProgress expected = zero_record(scan_id, ScanPhase::failed);
      expected.error = c.error;
      EXPECT_EQ(rec.events.back().record, expected);
      EXPECT_EQ(scan_row(), (Rows{{"failed", "0", "0", "0", "0", c.error, "1"}}));
      if (c.batch_rows == 2) {
        // The first batch (two rows of File) was committed; the second one went with the failure.
        EXPECT_EQ(stored.size(), 2u);
        for (const auto& name : stored) EXPECT_TRUE(before.contains(name)) << name;
      } else {
        EXPECT_EQ(stored, c.stored);
      }
    }
    fs::remove_all(home);
  }
}

// The files of a scan in the order the walk gives them, as the scan walks its roots.
std::vector<fs::path> walk_order(const std::vector<fs::path>& roots) {
  std::vector<fs::path> files;
  for (const auto& root : roots) {
    RootWalk walk(root);
    while (auto item = walk.next()) {
      if (item->kind == WalkItem::Kind::file) files.push_back(item->path);
    }
  }
  return files;
}

TEST_F(ScanTest, ManyFilesKeepWalkOrderAndTheRecordsOfAFileByFileScan) {
  TANDREL_RUN_UNPRIVILEGED();  // so that the locked file below cannot be read
  // Enough files to cross batches, hand-overs and the look-ahead, with sizes shared by two,
  // three or more files, equal and unequal contents, and one unreadable file of a shared size.
  const std::vector<fs::path> roots = {file_root, image_root, account / "FileStorage" / "MsgAttach"};
  for (int i = 0; i < 2600; ++i) {
    const fs::path folder = roots[i % 3] / ("2024-" + std::to_string(1 + i % 12));
    const int family = i % 900;
    const std::size_t size = 100 + static_cast<std::size_t>(family % 700);
    const char fill = static_cast<char>('a' + (i % 5 == 0 ? family % 26 : (family + i) % 26));
    write_file(folder / ("f" + std::to_string(i) + ".jpg"), std::string(size, fill));
  }
  write_file(file_root / "2024-1" / "locked.jpg", std::string(150, 'z'));
  fs::permissions(file_root / "2024-1" / "locked.jpg", fs::perms::none);

  // 100 ms per reading: every inserted file gets its own progress record.
  const Recorded rec = scan(account, stepping_clock(100ms));
  const ScanProgress& done = expect_done(rec);

  // What a file-by-file scan gives, in walk order: the record after each file.
  const std::vector<fs::path> files = walk_order(roots);
  const auto readable = [&](std::size_t k) { return files[k].filename() != "locked.jpg"; };
  std::map<std::uint64_t, std::size_t> files_of_size;
  for (const auto& file : files) ++files_of_size[fs::file_size(file)];
  std::map<std::uint64_t, std::optional<std::size_t>> first_of_size;
  std::map<std::string, int> seen;  // contents hashed so far
  ScanProgress expected = zero_record(scan_id, ScanPhase::walking);
  // Hashes file k as the scan does; gives how many hashed files have its content, 0 if unreadable.
  const auto hash = [&](std::size_t k) {
    if (!readable(k)) return 0;
    ++expected.files_hashed;
    return ++seen[testing::read_file(files[k])];
  };
  std::vector<ScanProgress> records;
  for (std::size_t k = 0; k < files.size(); ++k) {
    const std::uint64_t size = fs::file_size(files[k]);
    ++expected.files_scanned;
    expected.bytes_scanned += size;
    auto [slot, first] = first_of_size.try_emplace(size, k);
    if (!first) {
      expected.phase = ScanPhase::hashing;
      if (slot->second) hash(*slot->second);
      slot->second.reset();
      if (hash(k) >= 2) {
        ++expected.extra_copies;
        expected.reclaimable_bytes += size;
      }
    }
    expected.current_path = text_of(files[k]);
    records.push_back(expected);
  }

  ASSERT_EQ(rec.events.size(), files.size() + 3);
  for (std::size_t k = 0; k < files.size(); ++k) {
    ASSERT_EQ(rec.events[k + 1].record, records[k]) << "the record after file " << k << ", " << files[k];
  }
  EXPECT_GT(done.extra_copies, 0u);
  EXPECT_EQ(done.files_hashed, records.back().files_hashed);
  EXPECT_EQ(done.extra_copies, records.back().extra_copies);

  // Row ids follow the walk; every hashed row holds its file's digest.
  const Rows rows = query(db, "SELECT path, hashed, blake3 FROM files WHERE scan_id = " + std::to_string(scan_id) +
                                  " ORDER BY id");
  ASSERT_EQ(rows.size(), files.size());
  for (std::size_t k = 0; k < files.size(); ++k) {
    ASSERT_EQ(rows[k][0], text_of(files[k])) << "row " << k;
    const bool hashed = files_of_size[fs::file_size(files[k])] > 1 && readable(k);
    EXPECT_EQ(rows[k][1], hashed ? "1" : "0") << files[k];
    if (hashed) {
      EXPECT_EQ(rows[k][2], file_blake3(files[k]).value()) << files[k];
    }
  }
  EXPECT_EQ(error_rows(), (Rows{{text_of(file_root / "2024-1" / "locked.jpg"), "Permission denied (os error 13)"}}));
}

TEST_F(ScanTest, RefusedRowsAmongManyCostThemAloneAsInAFileByFileScan) {
  // Rows go in many at once; a refused one is left out as if each had gone in alone. Each refused
  // file shares its size with one other file, which then is alone of its size (never read), or
  // with two, which then are a pair of equal content; the other sizes are the files' own.
  const fs::path folder = file_root / "2024-01";
  for (int i = 0; i < 300; ++i) write_file(folder / ("f" + std::to_string(i) + ".jpg"), std::string(1000 + i, 'f'));
  for (int i = 0; i < 20; ++i) {
    const std::size_t size = 5000 + static_cast<std::size_t>(i);
    write_file(folder / ("refused" + std::to_string(i) + ".jpg"), std::string(size, 'r'));
    write_file(folder / ("alone" + std::to_string(i) + ".jpg"), std::string(size, 'a'));
    if (i % 2 == 0) write_file(folder / ("pair" + std::to_string(i) + ".jpg"), std::string(size, 'a'));
  }
  new_scan(home);  // creates the schema
  testing::exec(db, "CREATE TRIGGER t1 BEFORE INSERT ON files WHEN NEW.path LIKE '%refused%' "
                    "BEGIN SELECT RAISE(ABORT, 'file row refused'); END;");
  const Recorded rec = scan(file_root);
  const ScanProgress& done = expect_done(rec);

  // The rows a file-by-file scan keeps, in walk order.
  std::vector<fs::path> kept;
  for (const auto& file : walk_order({file_root})) {
    if (file.filename().string().find("refused") == std::string::npos) kept.push_back(file);
  }
  const Rows rows = query(db, "SELECT path, hashed FROM files WHERE scan_id = " + std::to_string(scan_id) + " ORDER BY id");
  ASSERT_EQ(rows.size(), kept.size());
  for (std::size_t k = 0; k < kept.size(); ++k) {
    ASSERT_EQ(rows[k][0], text_of(kept[k])) << "row " << k;
    const std::string name = kept[k].filename().string();
    const bool paired = name.starts_with("pair") || (name.starts_with("alone") && std::stoi(name.substr(5)) % 2 == 0);
    EXPECT_EQ(rows[k][1], paired ? "1" : "0") << name;
  }
  EXPECT_EQ(done.files_scanned, 330u);
  EXPECT_EQ(done.files_skipped, 20u);
  EXPECT_EQ(done.files_hashed, 20u);
  EXPECT_EQ(done.extra_copies, 10u);
  EXPECT_EQ(error_rows().size(), 20u);
  for (const auto& row : error_rows()) EXPECT_EQ(row[1], "file row refused") << row[0];
}

#ifndef _WIN32
// A full disk is made as a small tmpfs in a mount namespace of a child process: Linux only.
// Runs `body` in a child process that has a tmpfs of `bytes` mounted at `mount_point` in a mount
// namespace of its own, so the tmpfs goes with the child. Gives the child's output, or nullopt
// when the system lets no tmpfs be mounted (not root, no namespaces).
std::optional<std::string> in_small_tmpfs(const fs::path& mount_point, std::size_t bytes,
                                          const std::function<std::string()>& body) {
  int out[2];
  if (::pipe(out) != 0) return std::nullopt;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(out[0]);
    const std::string options = "size=" + std::to_string(bytes);
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", mount_point.c_str(), "tmpfs", 0, options.c_str()) != 0) {
      ::_exit(77);
    }
    const std::string report = body();
    (void)!::write(out[1], report.data(), report.size());
    ::_exit(0);
  }
  ::close(out[1]);
  std::string report;
  char buffer[4096];
  // Bounded: a child that hangs is killed once a minute has passed.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  int status = 0;
  for (;;) {
    if (::waitpid(child, &status, WNOHANG) == child) break;
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      ADD_FAILURE() << "the scan on a full tmpfs did not end within a minute";
      break;
    }
    ::usleep(10000);
  }
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) report.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) return std::nullopt;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  return report;
}

TEST_F(ScanTest, AFullDiskEndsTheScanAndNoLostRowIsCounted) {
  // Long names make many index pages; the database's disk fills after a few batches. Where the
  // disk runs full decides what SQLite undoes (a statement, or the whole open batch), so the
  // number of rows left varies; what holds either way is checked.
  const std::string long_name(150, 'n');
  constexpr int FILES = 1500;
  constexpr std::size_t BATCH = 200;
  for (int i = 0; i < FILES; ++i) write_file(file_root / (long_name + std::to_string(i) + ".jpg"), std::string(1 + i, 'x'));
  const fs::path mount_point = dir / "small-disk";
  make_dirs(mount_point);

  const auto report = in_small_tmpfs(mount_point, 640 * 1024, [&]() -> std::string {
    db = mount_point / "tandrel.sqlite";
    const Recorded rec = scan_in_batches(home, BATCH);
    std::ostringstream out;
    const ScanProgress& last = rec.events.back().record;
    out << "finished " << rec.events.back().name << " " << scan_phase_text(last.phase) << "\n"
        << "error " << last.error.value_or("none") << "\n"
        << "counters " << last.files_scanned << " " << last.files_hashed << " " << last.files_skipped << "\n"
        << "end_calls " << rec.end_calls << "\n";
    const Rows row = scan_row();
    if (!row.empty()) out << "row " << row[0][0] << " " << row[0][1] << " " << row[0][5] << "\n";
    // The stored rows are the first files of the walk, in its order: what was committed, whole.
    const Rows stored = query(db, "SELECT path FROM files ORDER BY id");
    const std::vector<fs::path> walked = walk_order({file_root});
    bool prefix = stored.size() <= walked.size();
    for (std::size_t k = 0; prefix && k < stored.size(); ++k) prefix = stored[k][0] == text_of(walked[k]);
    out << "stored " << stored.size() << "\n"
        << "walk_prefix " << (prefix ? "yes" : "no") << "\n"
        << "integrity " << query(db, "PRAGMA integrity_check")[0][0] << "\n";
    return out.str();
  });
  if (!report) GTEST_SKIP() << "no tmpfs can be mounted here (needs root and mount namespaces)";

  std::map<std::string, std::string> got;
  std::istringstream lines(*report);
  for (std::string line; std::getline(lines, line);) {
    const auto space = line.find(' ');
    got[line.substr(0, space)] = line.substr(space + 1);
  }
  EXPECT_EQ(got["finished"], "scan-finished failed");
  EXPECT_EQ(got["error"], "database or disk is full");
  EXPECT_EQ(got["counters"], "0 0 0");
  EXPECT_EQ(got["end_calls"], "1");
  // Never "ready": the final status says the scan failed, or, when even that write found no
  // room, the row is left "running" with no counters.
  EXPECT_TRUE(got["row"] == "failed 0 database or disk is full" || got["row"] == "running 0 NULL") << got["row"];
  EXPECT_EQ(got["integrity"], "ok");
  const int stored = std::stoi(got["stored"]);
  EXPECT_GT(stored, 0) << "the tmpfs is too small for the scan to begin";
  EXPECT_LT(stored, FILES) << "the tmpfs is large enough for the whole scan";
  EXPECT_EQ(got["walk_prefix"], "yes");
}
#endif

TEST_F(ScanTest, FilesOfALinkRootBelowASkippedFolderAreSkippedAndCounted) {
  TANDREL_NEEDS_SYMLINKS();
  // The link root is entered without the directory filter, so its own files meet the component
  // rule (and count as skipped); its sub-folders are pruned by the filter.
  write_file(home / "media" / "a.jpg", "aa");
  write_file(home / "media" / "b.jpg", "bb");
  write_file(home / "media" / "sub" / "c.jpg", "cc");
  const fs::path chosen = home / "Backup" / "WeChat Files" / "wxid_a" / "FileStorage";
  make_dirs(chosen);
  fs::create_directory_symlink(home / "media", chosen / "File");

  const Recorded rec = scan(chosen);
  const ScanProgress& done = expect_done(rec);
  EXPECT_EQ(done.files_scanned, 0u);
  EXPECT_EQ(done.files_skipped, 2u);
  EXPECT_EQ(file_rows(), Rows{});
}

}  // namespace
}  // namespace tandrel
