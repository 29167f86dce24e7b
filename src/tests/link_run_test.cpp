/*
 * Exercises confirm_hard_link, which swaps each duplicate copy in a scan's content groups for a
 * hard link to one surviving copy, both through a fake app's command dispatch and by direct calls.
 * Each test builds scan rows and files on disk, with rows as a scan would have stored them, then
 * runs the command. It then checks the JSON summary, the link_ops rows, the scan's status, which
 * names share an inode, and which bytes each name kept. Refusals must leave files, rows and the
 * busy flag as they were. A failed database statement ends the run with its status left at
 * linking, from which a later run can finish.
 */
#include "tandrel/link_run.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "fake_app.hpp"
#include "tandrel/platform.hpp"
#include "scan_rows.hpp"
#include "tandrel/hashing.hpp"
#include "tandrel/page_contract.hpp"
#include "tandrel/qr_code.hpp"
#include "test_support.hpp"
#include "traced_child.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::query;
using testing::read_file;
using testing::write_file;
using Rows = std::vector<std::vector<std::string>>;

// The file's number on its volume: which file the name denotes.
std::string inode(const fs::path& path) { return testing::file_index_text(path); }

// Creates the folder and turns the system's canonical text of it back into a path. Paths built
// from it are then spelled as the rows and error messages spell them.
fs::path scan_root_of(const fs::path& folder) {
  testing::make_dirs(folder);
  return platform::path_from_text(testing::canonical_text(folder));
}

// Fields are built in declaration order: dir, then the db and files paths inside it, then app
// bound to db.
class LinkRunTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::create_database(db); }

  // A scan of the folder `files`, a media folder and so its one scan root.
  void insert_scan(testing::ScanRow scan) {
    // Every scan is rooted at files, whatever root the caller passed.
    scan.root_path = files.string();
    fs::create_directories(files);
    testing::insert_scan(db, scan);
  }

  // A file on disk and its row as the scan of `scan_id` would have stored it.
  fs::path scanned_file(std::int64_t scan_id, const std::string& name, const std::string& content) {
    const auto path = files / name;
    write_file(path, content);
    testing::insert_file(db, scan_id, testing::scanned_row(path));
    return path;
  }

  // Goes through app.call with the command name and JSON arguments, so the command's argument
  // handling and busy flag run too, unlike direct calls to confirm_hard_link.
  CommandAnswer confirm(std::int64_t scan_id, bool confirmed = true) {
    return app.call("confirm_hard_link", {{"scanId", scan_id}, {"confirmed", confirmed}});
  }

  Rows link_ops(std::int64_t scan_id) {
    // IFNULL turns a missing error into the text NULL, so each row compares as four strings.
    return query(db, "SELECT target_path, status, IFNULL(error, 'NULL'), bytes_reclaimed FROM link_ops WHERE scan_id = " +
                         std::to_string(scan_id) + " ORDER BY id");
  }
  std::string status_of(std::int64_t scan_id) {
    const auto rows = query(db, "SELECT status FROM scans WHERE id = " + std::to_string(scan_id));
    // Empty string when the scan has no row.
    return rows.empty() ? "" : rows[0][0];
  }

  testing::TempDir dir;
  fs::path db = dir / "tandrel.sqlite";
  // The folder as the scan names its files: the system's canonical path of it (on Windows the
  // extended-length form).
  fs::path files = scan_root_of(dir / "FileStorage" / "File");
  testing::FakeApp app{db};
};

TEST_F(LinkRunTest, OneFailedSwapAmongSeveralAndTheOthersGoOn) {
  insert_scan({.id = 1, .status = "previewed"});
  const auto a1 = scanned_file(1, "a1.jpg", "alpha");
  const auto a2 = scanned_file(1, "a2.jpg", "alpha");
  const auto a3 = scanned_file(1, "a3.jpg", "alpha");
  const auto b1 = scanned_file(1, "b1.mp4", "bravo!");
  const auto b2 = scanned_file(1, "b2.mp4", "bravo!");
  // A folder of the user's at a2's backup name makes the swap of a2 fail before anything moves.
  write_file(files / "a2.jpg.tandrel.bak" / "keep", "x");
  // A row from an earlier run; the run must delete it, so only its own three rows remain.
  testing::exec(db, "INSERT INTO link_ops (scan_id, group_hash, canonical_path, target_path, status) "
                    "VALUES (1, 'old', '/old', '/old', 'success')");

  const auto answer = confirm(1);
  ASSERT_TRUE(answer.ok) << answer.json;
  const auto summary = json::parse(answer.json);
  EXPECT_EQ(summary["scanId"], 1);
  // The two successes are a3 and b2. groupsLinked is still 2 because the alpha group linked a3
  // although a2 failed.
  EXPECT_EQ(summary["opsOk"], 2);
  EXPECT_EQ(summary["opsFailed"], 1);
  EXPECT_EQ(summary["opsSkipped"], 0);
  EXPECT_EQ(summary["groupsLinked"], 2);
  // One reclaimed copy each of "alpha" (5 bytes) and "bravo!" (6 bytes); the failed a2 adds
  // nothing.
  EXPECT_EQ(summary["bytesReclaimed"], 5 + 6);
  ASSERT_EQ(summary["errors"].size(), 1u);
  const std::string error = summary["errors"][0];
  // Summary errors are the target path, ": ", then the message.
  EXPECT_TRUE(error.starts_with(a2.string() + ": ")) << error;

  const auto ops = link_ops(1);
  ASSERT_EQ(ops.size(), 3u) << "the earlier run's rows are gone";
  // The row's error is the summary error without its prefix: substr skips the path and the two
  // characters of ": ".
  EXPECT_EQ(ops[0], (std::vector<std::string>{a2.string(), "failed", error.substr(a2.string().size() + 2), "0"}));
  EXPECT_EQ(ops[1], (std::vector<std::string>{a3.string(), "success", "NULL", "5"}));
  EXPECT_EQ(ops[2], (std::vector<std::string>{b2.string(), "success", "NULL", "6"}));
  EXPECT_EQ(status_of(1), "done");
  EXPECT_EQ(inode(a3), inode(a1));
  EXPECT_EQ(inode(b2), inode(b1));
  // a2 keeps its own inode and bytes after its failed swap.
  EXPECT_NE(inode(a2), inode(a1));
  EXPECT_EQ(read_file(a2), "alpha");
  // A successful run releases the busy flag.
  EXPECT_FALSE(app.busy());
}

TEST_F(LinkRunTest, AnAccessDeniedSwapIsRecordedAndTheOthersGoOn) {
  TANDREL_RUN_UNPRIVILEGED();  // root would rename inside a read-only folder anyway
  insert_scan({.id = 1, .status = "ready"});
  const auto b1 = scanned_file(1, "b1", "bravo");
  const auto b2 = scanned_file(1, "b2", "bravo");
  const auto a1 = scanned_file(1, "locked/a1", "alpha");
  const auto a2 = scanned_file(1, "locked/a2", "alpha");
  // Read and execute only: a1 and a2 can be read, but no name inside can be renamed or created, so
  // a2's swap fails with permission denied.
  fs::permissions(files / "locked", fs::perms::owner_read | fs::perms::owner_exec);

  const auto summary = json::parse(confirm(1).json);
  EXPECT_EQ(summary["opsOk"], 1);
  EXPECT_EQ(summary["opsFailed"], 1);
  EXPECT_EQ(summary["errors"], json::array({a2.string() + ": permission denied: " + a2.string()}));
  // The refused copy records 0 bytes reclaimed, and the bravo copy records 5.
  EXPECT_EQ(link_ops(1), (Rows{{b2.string(), "success", "NULL", "5"},
                               {a2.string(), "failed", "permission denied: " + a2.string(), "0"}}));
  EXPECT_EQ(inode(b1), inode(b2));
  EXPECT_NE(inode(a1), inode(a2));
  EXPECT_EQ(read_file(a2), "alpha");
  EXPECT_EQ(status_of(1), "done");
}

TEST_F(LinkRunTest, FilesWrittenSinceTheScanAreNotSwapped) {
  insert_scan({.id = 1, .status = "ready"});
  const auto a1 = scanned_file(1, "a1.jpg", "alpha");
  const auto a2 = scanned_file(1, "a2.jpg", "alpha");
  const auto b1 = scanned_file(1, "b1.jpg", "bravo");
  const auto b2 = scanned_file(1, "b2.jpg", "bravo");
  const auto c1 = scanned_file(1, "c1.jpg", "charlie");
  const auto c2 = scanned_file(1, "c2.jpg", "charlie");
  // The copy a2 rewritten with new content of the same size (a later write time); the surviving
  // copy b1 grown; c untouched.
  write_file(a2, "ALPHA");
  // Same size as the scanned "alpha"; only the content and the write time, moved 5 seconds on,
  // tell it apart.
  fs::last_write_time(a2, fs::last_write_time(a2) + std::chrono::seconds(5));
  // b1 is the bravo group's surviving copy. Its growth refuses b2's swap, and the message names
  // b1, the changed file, after b2, the target.
  write_file(b1, "bravo, edited");

  const auto answer = confirm(1);
  ASSERT_TRUE(answer.ok) << answer.json;
  const auto summary = json::parse(answer.json);
  EXPECT_EQ(summary["opsOk"], 1);
  EXPECT_EQ(summary["opsFailed"], 2);
  EXPECT_EQ(summary["groupsLinked"], 1);
  // Only c2 is linked, giving back the 7 bytes of "charlie".
  EXPECT_EQ(summary["bytesReclaimed"], 7);
  EXPECT_EQ(summary["errors"], json::array({a2.string() + ": file changed since scan: " + a2.string(),
                                            b2.string() + ": file changed since scan: " + b1.string()}));
  EXPECT_EQ(link_ops(1), (Rows{{a2.string(), "failed", "file changed since scan: " + a2.string(), "0"},
                               {b2.string(), "failed", "file changed since scan: " + b1.string(), "0"},
                               {c2.string(), "success", "NULL", "7"}}));
  // Nothing was lost: the changed files keep their own content.
  EXPECT_EQ(read_file(a1), "alpha");
  EXPECT_EQ(read_file(a2), "ALPHA");
  EXPECT_EQ(read_file(b1), "bravo, edited");
  EXPECT_EQ(read_file(b2), "bravo");
  EXPECT_NE(inode(a1), inode(a2));
  EXPECT_NE(inode(b1), inode(b2));
  EXPECT_EQ(inode(c1), inode(c2));
}

TEST_F(LinkRunTest, ContentChangedUnseenBySizeAndTimeIsRefusedAndBothKeepTheirBytes) {
  // Rewritten at the same size with the last-write time put back (so also within the same
  // second), or a stored hash that no longer is the files' own: only their content tells.
  struct Case {
    const char* what;
    std::function<void(const fs::path& canonical, const fs::path& copy)> change;
    // This decides which path follows the target in the expected error message.
    bool copy_named;  // the copy is the file named in the message, else the surviving copy
  };
  // Upper-casing keeps the length, so a rewritten file keeps its scanned size.
  const auto upper = [](std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
    return text;
  };
  // Puts the last-write time back, so size and time still match the row and only the bytes differ.
  const auto rewrite = [](const fs::path& path, const std::string& content) {
    const auto time = fs::last_write_time(path);
    write_file(path, content);
    fs::last_write_time(path, time);
  };
  const Case cases[] = {
      {"the copy rewritten", [&](const fs::path&, const fs::path& copy) { rewrite(copy, upper(read_file(copy))); },
       true},
      {"the surviving copy rewritten",
       [&](const fs::path& canonical, const fs::path&) { rewrite(canonical, upper(read_file(canonical))); }, false},
      {"the stored hash altered",
       [&](const fs::path&, const fs::path&) {
         // Every row's stored hash is replaced while the files stay as scanned. The copy is
         // expected to be the named file.
         testing::exec(db, "UPDATE files SET blake3 = '" + std::string(64, 'f') + "'");
       },
       true},
  };
  // Small files, and files of several read chunks.
  const std::string large(4 * HASH_CHUNK_SIZE, 'a');
  // Ids increase over the six cases, so each case has its own scan and link_ops rows. The id
  // prefix keeps earlier cases' files from clashing.
  std::int64_t scan_id = 0;
  for (const std::string& content : {std::string("alpha"), large}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(content.size()) + " bytes");
      insert_scan({.id = ++scan_id, .status = "ready"});
      const auto canonical = scanned_file(scan_id, std::to_string(scan_id) + "a1.jpg", content);
      const auto copy = scanned_file(scan_id, std::to_string(scan_id) + "a2.jpg", content);
      const std::string before_canonical = read_file(canonical);
      c.change(canonical, copy);
      const std::string before_copy = read_file(copy);
      // Taken after the change, so it is the changed file's bytes that must survive the run.
      const std::string before_changed = read_file(c.copy_named ? copy : canonical);

      const auto summary = json::parse(confirm(scan_id).json);
      const fs::path named = c.copy_named ? copy : canonical;
      EXPECT_EQ(summary["opsFailed"], 1);
      EXPECT_EQ(summary["errors"], json::array({copy.string() + ": file changed since scan: " + named.string()}));
      EXPECT_EQ(link_ops(scan_id), (Rows{{copy.string(), "failed", "file changed since scan: " + named.string(), "0"}}));
      EXPECT_NE(inode(canonical), inode(copy));
      EXPECT_EQ(read_file(copy), before_copy);
      // The file named as changed keeps its changed bytes; a swap must not overwrite either side.
      EXPECT_EQ(read_file(c.copy_named ? copy : canonical), before_changed);
      if (c.copy_named) {
        EXPECT_EQ(read_file(canonical), before_canonical);
      }
      // Clears the files rows so the next scan plans only its own files; earlier files stay on
      // disk.
      testing::exec(db, "DELETE FROM files");
    }
  }
}

TEST_F(LinkRunTest, GroupsOfFilesOfSeveralReadChunksAreLinkedWhole) {
  insert_scan({.id = 1, .status = "ready"});
  // One byte past four chunks, so the last chunk holds a single byte.
  const std::string large(4 * HASH_CHUNK_SIZE + 1, 'z');
  const auto z1 = scanned_file(1, "z1.mp4", large);
  const auto z2 = scanned_file(1, "z2.mp4", large);
  const auto z3 = scanned_file(1, "z3.mp4", large);
  // One byte longer than the z files, so this is another group of another size.
  const auto y1 = scanned_file(1, "y1.mp4", large + "y");
  const auto y2 = scanned_file(1, "y2.mp4", large + "y");

  const auto summary = json::parse(confirm(1).json);
  EXPECT_EQ(summary["opsOk"], 3);
  EXPECT_EQ(summary["opsFailed"], 0);
  EXPECT_EQ(summary["groupsLinked"], 2);
  // Two z copies plus one y copy: 2 × large + (large + 1) = 3 × large + 1.
  EXPECT_EQ(summary["bytesReclaimed"], 3 * large.size() + 1);
  EXPECT_EQ(inode(z2), inode(z1));
  EXPECT_EQ(inode(z3), inode(z1));
  EXPECT_EQ(inode(y2), inode(y1));
  EXPECT_EQ(read_file(z3), large);
}

TEST_F(LinkRunTest, AUsersOwnBackupNamedFileSurvivesWhileOurLeftoverGoes) {
  insert_scan({.id = 1, .status = "ready"});
  const auto a1 = scanned_file(1, "a1.jpg", "alpha");
  const auto a2 = scanned_file(1, "a2.jpg", "alpha");
  const auto b1 = scanned_file(1, "b1.jpg", "bravo");
  const auto b2 = scanned_file(1, "b2.jpg", "bravo");
  const fs::path users = files / "a2.jpg.tandrel.bak";
  const fs::path ours = files / "b2.jpg.tandrel.bak";
  write_file(users, "the user's own file");
  fs::create_hard_link(b1, ours);  // what an interrupted run of ours leaves

  const auto summary = json::parse(confirm(1).json);
  EXPECT_EQ(summary["opsOk"], 1);
  // The user's plain file at a2's backup name blocks a2's swap. The leftover at b2's backup name,
  // a second name of b1, is removed and b2 is linked.
  EXPECT_EQ(summary["errors"], json::array({a2.string() + ": backup name in use: " + users.string()}));
  EXPECT_EQ(read_file(users), "the user's own file");
  EXPECT_EQ(read_file(a2), "alpha");
  EXPECT_NE(inode(a2), inode(a1));
  EXPECT_FALSE(fs::exists(ours));
  EXPECT_EQ(inode(b2), inode(b1));
  // Exactly two names of b1 remain, b1 and b2, after the leftover's name is gone.
  EXPECT_EQ(testing::link_count(b1), 2u);
}

#ifndef _WIN32  // FIFOs; Windows refusals: Win32NonRegularFileTest
TEST_F(LinkRunTest, AFifoInPlaceOfACopyOrSurvivingCopyEndsPromptly) {
  insert_scan({.id = 1, .status = "ready"});
  const auto a1 = scanned_file(1, "a1.jpg", "alpha");
  const auto a2 = scanned_file(1, "a2.jpg", "alpha");
  const auto b1 = scanned_file(1, "b1.jpg", "bravo");
  const auto b2 = scanned_file(1, "b2.jpg", "bravo");
  // The copy a2 and the surviving copy b1 become FIFOs at their scanned paths.
  for (const auto& path : {a2, b1}) {
    fs::remove(path);
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  }
  CommandAnswer answer{false, ""};
  // The run must answer within 10 seconds instead of waiting for a writer on a FIFO. The second
  // callable releases both FIFOs.
  EXPECT_TRUE(testing::finishes_within(
      std::chrono::seconds(10), [&] { answer = confirm(1); },
      [&] {
        testing::release_fifo_reader(a2);
        testing::release_fifo_reader(b1);
      }))
      << "the link run waited on a FIFO";
  ASSERT_TRUE(answer.ok) << answer.json;
  const auto summary = json::parse(answer.json);
  EXPECT_EQ(summary["errors"], json::array({a2.string() + ": not a regular file: " + a2.string(),
                                            b2.string() + ": not a regular file: " + b1.string()}));
  // The FIFOs are left in place, not swapped.
  EXPECT_TRUE(fs::is_fifo(a2));
  EXPECT_TRUE(fs::is_fifo(b1));
  EXPECT_EQ(read_file(a1), "alpha");
  EXPECT_EQ(read_file(b2), "bravo");
  EXPECT_FALSE(app.busy());
}
#endif

// The surviving copy is opened once for its whole group and each copy once: counted as the opens
// of each name (relative to its folder's handle) by a run in a traced child.
TEST_F(LinkRunTest, EachFileIsOpenedOnlyOnce) {
  if (!testing::traced_child_supported()) GTEST_SKIP() << "needs ptrace on Linux x86-64";
  insert_scan({.id = 1, .status = "ready"});
  const auto a1 = scanned_file(1, "a1.jpg", "alpha");
  const std::vector<fs::path> copies = {scanned_file(1, "a2.jpg", "alpha"), scanned_file(1, "a3.jpg", "alpha"),
                                        scanned_file(1, "a4.jpg", "alpha")};
  const auto run = testing::run_traced(
      [&](int out) {
        // Called directly on app.state inside the child, bypassing command dispatch.
        const auto summary = confirm_hard_link(app.state, 1, true);
        testing::write_all(out, summary ? std::to_string(summary->ops_ok) : format_core_error(summary.error()));
      },
      {}, /*record_opens=*/true);
  ASSERT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.output, "3");
  const auto opens_of = [&](const fs::path& path) {
    const std::string name = path.filename().string();
    // An open counts when the recorded text is the bare name, as with an open relative to a
    // folder's handle, or ends in "/name".
    return std::count_if(run.opened_paths.begin(), run.opened_paths.end(),
                         [&](const std::string& opened) { return opened == name || opened.ends_with("/" + name); });
  };
  // The surviving copy is opened once for all three copies, not once per copy.
  EXPECT_EQ(opens_of(a1), 1) << "once for the group";
  for (const auto& copy : copies) {
    EXPECT_EQ(opens_of(copy), 1) << copy;
    EXPECT_EQ(inode(copy), inode(a1));
  }
}

TEST_F(LinkRunTest, AVanishedSurvivingCopyIsAChangeAndTheTargetStays) {
  insert_scan({.id = 1, .status = "ready"});
  const auto a1 = scanned_file(1, "a1.jpg", "alpha");
  const auto a2 = scanned_file(1, "a2.jpg", "alpha");
  // Removing the surviving copy after the scan counts as a change naming a1, and a2 is left as it
  // was.
  fs::remove(a1);
  const auto summary = json::parse(confirm(1).json);
  EXPECT_EQ(summary["errors"], json::array({a2.string() + ": file changed since scan: " + a1.string()}));
  EXPECT_EQ(read_file(a2), "alpha");
}

TEST_F(LinkRunTest, AlreadyLinkedCopiesAreSkippedAndASecondRunRecordsZeroBytes) {
  // A scan already done may be linked again.
  insert_scan({.id = 1, .status = "done"});
  const auto a1 = scanned_file(1, "a1.jpg", "alpha");
  // a2 is a second name of a1 before the run, with its own row, so its swap is skipped as
  // already_linked.
  fs::create_hard_link(a1, files / "a2.jpg");
  testing::insert_file(db, 1, testing::scanned_row(files / "a2.jpg"));
  const auto a3 = scanned_file(1, "a3.jpg", "alpha");

  auto summary = json::parse(confirm(1).json);
  EXPECT_EQ(summary["opsSkipped"], 1);
  EXPECT_EQ(summary["opsOk"], 1);
  // Only a3 gives back bytes; the skipped a2 reclaims nothing.
  EXPECT_EQ(summary["bytesReclaimed"], 5);
  EXPECT_EQ(link_ops(1), (Rows{{(files / "a2.jpg").string(), "already_linked", "NULL", "0"},
                               {a3.string(), "success", "NULL", "5"}}));

  // The rows still hold the scan's identities: the copy linked above is planned again and found
  // to be one file with its surviving copy, although its write time is now that of a1.
  summary = json::parse(confirm(1).json);
  EXPECT_EQ(summary["opsOk"], 1);
  EXPECT_EQ(summary["opsFailed"], 0);
  EXPECT_EQ(summary["groupsLinked"], 1);
  // Planned again as a swap, a3 counts as ok but reclaims 0 bytes, since it is already one file
  // with a1.
  EXPECT_EQ(summary["bytesReclaimed"], 0);
  EXPECT_EQ(link_ops(1), (Rows{{(files / "a2.jpg").string(), "already_linked", "NULL", "0"},
                               {a3.string(), "success", "NULL", "0"}}));
  EXPECT_EQ(status_of(1), "done");
}

// Two names of one old file are two swaps, but the file's space comes back once: with the swap of
// its last name.
TEST_F(LinkRunTest, TwoNamesOfOneOldFileReclaimItsBytesOnce) {
  insert_scan({.id = 1, .status = "previewed"});
  const auto a1 = scanned_file(1, "a1.jpg", "alpha");
  const auto a2 = scanned_file(1, "a2.jpg", "alpha");
  // a3 is a second name of a2's old file, so the two swaps both replace names of one file.
  fs::create_hard_link(a2, files / "a3.jpg");
  testing::insert_file(db, 1, testing::scanned_row(files / "a3.jpg"));

  const auto summary = json::parse(confirm(1).json);
  EXPECT_EQ(summary["opsOk"], 2);
  EXPECT_EQ(summary["opsSkipped"], 0);
  // 5 bytes once. The a2 swap leaves the old file alive under a3 and records 0; the a3 swap
  // removes its last name and records 5.
  EXPECT_EQ(summary["bytesReclaimed"], 5);
  EXPECT_EQ(link_ops(1), (Rows{{a2.string(), "success", "NULL", "0"},
                               {(files / "a3.jpg").string(), "success", "NULL", "5"}}));
  EXPECT_EQ(inode(a2), inode(a1));
  EXPECT_EQ(inode(files / "a3.jpg"), inode(a1));
}

TEST_F(LinkRunTest, RefusalsChangeNothingAndClearTheFlag) {
  insert_scan({.id = 1, .status = "ready"});
  insert_scan({.id = 2, .status = "running"});
  insert_scan({.id = 3, .status = "failed"});
  for (std::int64_t id : {1, 2, 3}) {
    // Each scan gets two equal files, so a wrongly run link would show as a shared inode.
    scanned_file(id, std::to_string(id) + "a", "same");
    scanned_file(id, std::to_string(id) + "b", "same");
    testing::exec(db, "INSERT INTO link_ops (scan_id, group_hash, canonical_path, target_path, status) VALUES (" +
                          std::to_string(id) + ", 'old', '/old', '/old', 'success')");
  }
  const std::string confirm_first = R"({"code":"needPreview","message":"confirm the preview report before hard linking"})";
  const std::string not_ready = R"({"code":"needPreview","message":"scan is still running; preview is not ready"})";
  // The calls are scan 1 unconfirmed, running scan 2, failed scan 3, and scan 42 with no row, then
  // scan 2 unconfirmed.
  const std::pair<std::int64_t, bool> calls[] = {{1, false}, {2, true}, {3, true}, {42, true}, {2, false}};
  for (const auto& [id, confirmed] : calls) {
    SCOPED_TRACE("scan " + std::to_string(id) + (confirmed ? " confirmed" : " not confirmed"));
    const auto answer = confirm(id, confirmed);
    EXPECT_FALSE(answer.ok);
    // (2, false) gets the confirm-first answer, so the confirmed flag is checked before the scan's
    // status. Every confirmed call here gets the still-running answer, including the failed and
    // missing scans.
    EXPECT_EQ(answer.json, confirmed ? not_ready : confirm_first);
    EXPECT_FALSE(app.busy());
  }
  EXPECT_EQ(query(db, "SELECT id, status FROM scans ORDER BY id"),
            (Rows{{"1", "ready"}, {"2", "running"}, {"3", "failed"}}));
  // Each scan's earlier link_ops row survives its refusal.
  EXPECT_EQ(query(db, "SELECT scan_id FROM link_ops ORDER BY scan_id"), (Rows{{"1"}, {"2"}, {"3"}}));
  EXPECT_NE(inode(files / "1a"), inode(files / "1b"));
}

TEST_F(LinkRunTest, AHeldBusyFlagRefusesTheRunAndStaysHeld) {
  insert_scan({.id = 1, .status = "ready"});
  const auto a1 = scanned_file(1, "a1", "same");
  const auto a2 = scanned_file(1, "a2", "same");
  ASSERT_TRUE(begin_operation(app.state, Operation::scan));  // as a running scan holds it
  const auto answer = confirm(1);
  EXPECT_EQ(answer.json, R"({"code":"busy","message":"another scan or link operation is already running"})");
  // The refusal must not release a flag it did not take.
  EXPECT_TRUE(app.busy());
  EXPECT_EQ(status_of(1), "ready");
  EXPECT_NE(inode(a1), inode(a2));
  // Released here because the test took it.
  end_operation(app.state);
}

TEST_F(LinkRunTest, MissingOrIllTypedArgumentsDoNotTouchTheFlag) {
  insert_scan({.id = 1, .status = "ready"});
  // confirmed missing, as a string or as a number; scanId missing or as a string: each must be an
  // argument error.
  for (const char* args : {R"({"scanId":1})", R"({"scanId":1,"confirmed":"true"})", R"({"scanId":1,"confirmed":1})",
                           R"({"confirmed":true})", R"({"scanId":"1","confirmed":true})"}) {
    SCOPED_TRACE(args);
    ASSERT_TRUE(begin_operation(app.state, Operation::scan));
    // Calls the raw dispatcher with argument text, so each malformed shape reaches the command's
    // argument parsing.
    const auto answer = dispatch_command(app.handle, "confirm_hard_link", args);
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->ok);
    const auto rejection = json::parse(answer->json);
    // Argument errors answer with a bare JSON string, not the code and message object of command
    // errors.
    ASSERT_TRUE(rejection.is_string()) << answer->json;
    EXPECT_TRUE(rejection.get<std::string>().starts_with("invalid args `")) << rejection;
    EXPECT_NE(rejection.get<std::string>().find("` for command `confirm_hard_link`: "), std::string::npos);
    // Argument errors come before the flag is touched, so the flag taken above is neither refused
    // nor released.
    EXPECT_TRUE(app.busy()) << "the flag held before the call is still held";
    end_operation(app.state);
  }
  EXPECT_EQ(status_of(1), "ready");
}

TEST_F(LinkRunTest, NoPlannedOperationsStillReplacesRowsAndEndsDone) {
  insert_scan({.id = 1, .status = "ready"});
  scanned_file(1, "only", "unique");
  testing::exec(db, "INSERT INTO link_ops (scan_id, group_hash, canonical_path, target_path, status) "
                    "VALUES (1, 'old', '/old', '/old', 'failed')");
  const auto answer = confirm(1);
  ASSERT_TRUE(answer.ok) << answer.json;
  // ordered_json keeps the keys in the order written, so the key list checks the summary's field
  // order.
  auto summary = nlohmann::ordered_json::parse(answer.json);
  std::vector<std::string> keys;
  for (const auto& [key, value] : summary.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"scanId", "groupsLinked", "opsOk", "opsFailed", "opsSkipped",
                                            "bytesReclaimed", "errors", "productUrl", "qrSvg"}));
  EXPECT_EQ(summary["groupsLinked"], 0);
  EXPECT_EQ(summary["opsOk"], 0);
  EXPECT_EQ(summary["opsFailed"], 0);
  EXPECT_EQ(summary["opsSkipped"], 0);
  EXPECT_EQ(summary["bytesReclaimed"], 0);
  EXPECT_EQ(summary["errors"], json::array());
  EXPECT_EQ(summary["productUrl"], "https://tandrel.corvale.example");
  // value() throws if product_qr_svg cannot make its code.
  EXPECT_EQ(summary["qrSvg"], product_qr_svg().value());
  // The earlier row is deleted even though no new operation is recorded.
  EXPECT_TRUE(link_ops(1).empty());
  EXPECT_EQ(status_of(1), "done");
}

TEST_F(LinkRunTest, AFailedInsertStopsTheRunInLinking) {
  insert_scan({.id = 1, .status = "ready"});
  const auto a1 = scanned_file(1, "a1", "same");
  const auto a2 = scanned_file(1, "a2", "same");
  const auto a3 = scanned_file(1, "a3", "same");
  const auto a4 = scanned_file(1, "a4", "same");
  // The trigger aborts only the insert of a3's row. a2's row is written, and a3's swap runs before
  // its row fails.
  testing::exec(db, "CREATE TRIGGER refuse BEFORE INSERT ON link_ops WHEN NEW.target_path = '" + a3.string() +
                        "' BEGIN SELECT RAISE(ABORT, 'no room for this row'); END");
  const auto answer = confirm(1);
  EXPECT_FALSE(answer.ok);
  // The trigger's message becomes the generic error's message.
  EXPECT_EQ(answer.json, R"({"code":"generic","message":"no room for this row"})");
  // The scan stays at linking because the update to done is never reached.
  EXPECT_EQ(status_of(1), "linking");
  EXPECT_EQ(link_ops(1), (Rows{{a2.string(), "success", "NULL", "4"}}));
  EXPECT_EQ(inode(a2), inode(a1));
  EXPECT_EQ(inode(a3), inode(a1)) << "the swap ran before its row failed";
  EXPECT_NE(inode(a4), inode(a1)) << "the remaining operations are not attempted";
  EXPECT_FALSE(app.busy());

  // A new run may start from "linking".
  testing::exec(db, "DROP TRIGGER refuse");
  // A second run with the trigger gone links a4; a3 is already one file with a1.
  const auto again = confirm(1);
  ASSERT_TRUE(again.ok) << again.json;
  EXPECT_EQ(status_of(1), "done");
  EXPECT_EQ(inode(a4), inode(a1));
}

TEST_F(LinkRunTest, FailuresOfTheStatusAndDeleteStatementsAreAnswered) {
  insert_scan({.id = 1, .status = "ready"});
  const auto a1 = scanned_file(1, "a1", "same");
  const auto a2 = scanned_file(1, "a2", "same");
  testing::exec(db, "INSERT INTO link_ops (scan_id, group_hash, canonical_path, target_path, status) "
                    "VALUES (1, 'old', '/old', '/old', 'failed')");

  // The delete of old rows fails before any status change or swap, so the status stays ready and
  // the old row stays.
  testing::exec(db, "CREATE TRIGGER keep BEFORE DELETE ON link_ops BEGIN SELECT RAISE(ABORT, 'kept'); END");
  EXPECT_EQ(confirm(1).json, R"({"code":"generic","message":"kept"})");
  EXPECT_EQ(status_of(1), "ready");
  EXPECT_EQ(link_ops(1).size(), 1u);
  testing::exec(db, "DROP TRIGGER keep");

  // This time the run gets as far as the last status update, to done.
  testing::exec(db, "CREATE TRIGGER not_done BEFORE UPDATE ON scans WHEN NEW.status = 'done' "
                    "BEGIN SELECT RAISE(ABORT, 'stuck'); END");
  EXPECT_EQ(confirm(1).json, R"({"code":"generic","message":"stuck"})");
  // The status set to linking at the start survives, and the swap and its row stay in place.
  EXPECT_EQ(status_of(1), "linking");
  EXPECT_EQ(link_ops(1), (Rows{{a2.string(), "success", "NULL", "4"}}));
  EXPECT_EQ(inode(a2), inode(a1));
  EXPECT_FALSE(app.busy());
}

TEST_F(LinkRunTest, ADatabaseThatCannotBeOpenedIsAnsweredAndClearsTheFlag) {
  // A file stands where the database's folder would be, so the database cannot be opened.
  write_file(dir / "blocker", "a file where a folder should be");
  testing::FakeApp broken(dir / "blocker" / "tandrel.sqlite");
  const auto answer = broken.call("confirm_hard_link", {{"scanId", 1}, {"confirmed", true}});
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(json::parse(answer.json)["code"], "generic");
  // The flag is released even when the database fails to open.
  EXPECT_FALSE(broken.busy());
}

#ifndef _WIN32  // a second volume: a tmpfs
TEST_F(LinkRunTest, OneHashLinkedOnTwoVolumesCountsAsOneGroup) {
  testing::OtherVolumeDir other;
  // An empty path means no writable folder on a second volume, so the test is skipped.
  if (other.path().empty()) GTEST_SKIP() << "no writable folder on a second volume (/dev/shm)";
  // The account's Video folder lives on the other volume: the same content forms two groups.
  const fs::path storage = files.parent_path();
  fs::create_directories(storage / "File");
  // Video is a folder link into a tmpfs, so b1 and b2 live on another volume than a1 and a2.
  fs::create_directory_symlink(other.path(), storage / "Video");
  testing::insert_scan(db, {.id = 1, .status = "ready", .root_path = storage.string()});
  for (const fs::path& name : {storage / "File" / "a1", storage / "File" / "a2", storage / "Video" / "b1",
                               storage / "Video" / "b2"}) {
    write_file(name, "same");
    testing::insert_file(db, 1, testing::scanned_row(name));
  }
  const auto summary = json::parse(confirm(1).json);
  EXPECT_EQ(summary["opsOk"], 2);
  // Four equal files make two links, one per volume, yet groupsLinked counts their one hash as one
  // group.
  EXPECT_EQ(summary["groupsLinked"], 1);
  // One 4-byte "same" copy is reclaimed on each volume.
  EXPECT_EQ(summary["bytesReclaimed"], 8);
  EXPECT_EQ(inode(storage / "File" / "a2"), inode(storage / "File" / "a1"));
  EXPECT_EQ(inode(storage / "Video" / "b2"), inode(storage / "Video" / "b1"));
  // Hard links cannot cross volumes, so b1 must not gain a third name from the File folder.
  EXPECT_NE(testing::link_count(storage / "Video" / "b1"), 3u) << "no link across the two groups";
}
#endif

TEST_F(LinkRunTest, AnAddressTooLongForACodeStillSendsTheAddress) {
  insert_scan({.id = 1, .status = "ready"});
  // 3008 characters, too many for the code the summary draws.
  const std::string long_url = "https://" + std::string(3000, 'q');
  const auto summary = confirm_hard_link(app.state, 1, true, long_url);
  ASSERT_TRUE(summary) << format_core_error(summary.error());
  EXPECT_EQ(summary->product_url, long_url);
  // The code is empty rather than failing the run, and the address is still returned.
  EXPECT_EQ(summary->qr_svg, "");
}

}  // namespace
}  // namespace tandrel
