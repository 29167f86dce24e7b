// Faults that strike while a link run runs, made for real in a run paused in a traced child: a
// folder or a copy swapped for a symbolic link, a write during the read of a large copy, the
// surviving copy rewritten in place mid-group, and a second copy of the program on the same data
// folder. Each run is bounded: the child is traced step by step and the parent acts once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fake_app.hpp"
#include "scan_rows.hpp"
#include "tandrel/link_run.hpp"
#include "test_support.hpp"
#include "traced_child.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using testing::query;
using testing::read_file;
using testing::write_file;
using Fault = testing::SyscallFault;
using Kind = testing::SyscallKind;
using Rows = std::vector<std::vector<std::string>>;
using nlohmann::json;

struct stat stat_of(const fs::path& path) {
  struct stat st{};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

// Rewrites the start of the file in place, as an ordinary program writes into it.
void write_in_place(const fs::path& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

// The same with the file's last-write time put back afterwards: only its change time shows it.
void rewrite_keeping_its_time(const fs::path& path, const std::string& bytes) {
  const auto before = stat_of(path);
  write_in_place(path, bytes);
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

class LinkRunRaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::traced_child_supported()) GTEST_SKIP() << "needs ptrace on Linux x86-64";
    testing::create_database(db);
    fs::create_directories(files);
    testing::insert_scan(db, {.id = 1, .status = "ready", .root_path = files.string()});
  }

  fs::path scanned_file(const std::string& name, const std::string& content) {
    const auto path = files / name;
    write_file(path, content);
    testing::insert_file(db, 1, testing::scanned_row(path));
    return path;
  }

  // The link run of scan 1 in a child copy of the program with the fault; its summary's errors.
  testing::TracedRun run_child(const Fault& fault) {
    return testing::run_traced(
        [&](int out) {
          AppState state;
          state.db_path = db;
          const auto summary = confirm_hard_link(state, 1, true);
          std::string report;
          if (summary) {
            report = std::to_string(summary->ops_ok) + " ok";
            for (const auto& error : summary->errors) report += "\n" + error;
          } else {
            report = format_core_error(summary.error());
          }
          testing::write_all(out, report);
        },
        fault);
  }

  Rows link_ops() { return query(db, "SELECT target_path, status, IFNULL(error, 'NULL') FROM link_ops ORDER BY id"); }

  testing::TempDir dir;
  fs::path db = dir / "tandrel.sqlite";
  fs::path files = dir / "FileStorage" / "File";
};

// Another local user swaps a folder of the tree, or a copy, for a link to a place of theirs while
// the run is under way; their file holds the same bytes and is open to everyone.
TEST_F(LinkRunRaceTest, ALinkSwappedIntoAPausedRunIsRefusedAndNothingOutsideChanges) {
  struct Case {
    const char* what;
    bool swap_folder;  // else the copy itself
  };
  for (const auto way : testing::BENEATH_WAYS) {
    const testing::UseBeneathWay use(way);  // inherited by the child
    for (const Case c : {Case{"the copy's folder", true}, Case{"the copy", false}}) {
      SCOPED_TRACE(std::string(testing::name_of(way)) + ": " + c.what);
      testing::exec(db, "DELETE FROM files");
      fs::remove_all(files);
      testing::TempDir outside;
      const std::string content(5000, 'q');
      const auto canonical = scanned_file("a/a1.jpg", content);
      const auto copy = scanned_file("b/a2.jpg", content);
      write_file(outside / "a2.jpg", content);
      ASSERT_EQ(::chmod((outside / "a2.jpg").c_str(), 0666), 0);
      const auto outside_before = stat_of(outside / "a2.jpg");

      const auto run = run_child({.action = Fault::Action::pause_after,
                                  .kind = Kind::open,
                                  .nth = 1,
                                  .while_paused =
                                      [&] {
                                        if (c.swap_folder) {
                                          fs::rename(files / "b", dir / "b-moved");
                                          fs::create_directory_symlink(outside.path(), files / "b");
                                        } else {
                                          fs::rename(copy, dir / "a2-moved.jpg");
                                          fs::create_symlink(outside / "a2.jpg", copy);
                                        }
                                      },
                                  .after_open_of = "a1.jpg"});
      ASSERT_EQ(run.exit_code, 0);
      EXPECT_EQ(run.output, "0 ok\n" + copy.string() + ": symbolic link in the path: " + copy.string());
      EXPECT_EQ(link_ops(), (Rows{{copy.string(), "failed", "symbolic link in the path: " + copy.string()}}));
      const auto outside_after = stat_of(outside / "a2.jpg");
      EXPECT_EQ(outside_after.st_ino, outside_before.st_ino);
      EXPECT_EQ(outside_after.st_nlink, 1u);
      EXPECT_EQ(outside_after.st_mode, outside_before.st_mode);
      EXPECT_EQ(outside_after.st_uid, outside_before.st_uid);
      EXPECT_EQ(read_file(outside / "a2.jpg"), content);
      EXPECT_FALSE(fs::exists(outside / "a2.jpg.tandrel.bak"));
      EXPECT_EQ(stat_of(canonical).st_nlink, 1u);
      fs::remove_all(dir / "b-moved");
      fs::remove(dir / "a2-moved.jpg");
    }
  }
}

// An ordinary 4 KB write into a large copy while it is read, into a part already read: the content
// read still matches, but the copy's facts after the read do not.
TEST_F(LinkRunRaceTest, AWriteDuringTheReadOfALargeCopyKeepsTheCopy) {
  const std::string content(8 << 20, 'z');
  const auto canonical = scanned_file("z1.mp4", content);
  const auto copy = scanned_file("z2.mp4", content);
  const std::string edit(4096, 'E');
  const auto run = run_child({.action = Fault::Action::pause_after,
                              .kind = Kind::read,
                              .nth = 10,
                              .while_paused = [&] { write_in_place(copy, edit); },
                              .after_open_of = "z2.mp4",
                              .all_threads = true});
  ASSERT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.output, "0 ok\n" + copy.string() + ": file changed since scan: " + copy.string());
  EXPECT_NE(stat_of(copy).st_ino, stat_of(canonical).st_ino);
  EXPECT_EQ(read_file(copy), edit + content.substr(edit.size())) << "the write was kept";
  EXPECT_EQ(read_file(canonical), content);
}

// Files of a group rewritten in place at the same size with their time put back, after the first
// swap of the group, when the readings ahead on the hashing threads are long done: the surviving
// copy (read again, it no longer holds the group's content), or the copies not yet swapped (their
// readings ahead no longer stand for them). Either way the copies not yet swapped keep their own
// content.
TEST_F(LinkRunRaceTest, FilesRewrittenMidGroupAreReadAgainAndTheRestOfTheGroupStays) {
  struct Case {
    const char* what;
    bool surviving_copy;  // else the copies not yet swapped
  };
  const std::string content(5000, 'a');
  const std::string edit(100, 'X');
  const std::string edited = edit + content.substr(edit.size());
  for (const Case c : {Case{"the surviving copy", true}, Case{"the copies", false}}) {
    SCOPED_TRACE(c.what);
    testing::exec(db, "DELETE FROM files; DELETE FROM link_ops; UPDATE scans SET status = 'ready'");
    fs::remove_all(files);
    const auto canonical = scanned_file("a1.jpg", content);
    const auto a2 = scanned_file("a2.jpg", content);
    const auto a3 = scanned_file("a3.jpg", content);
    const auto a4 = scanned_file("a4.jpg", content);
    const auto run = run_child({.action = Fault::Action::pause_after,
                                .kind = Kind::rename,
                                .nth = 1,
                                .while_paused = [&] {
                                  if (c.surviving_copy) {
                                    rewrite_keeping_its_time(canonical, edit);
                                  } else {
                                    for (const auto& copy : {a3, a4}) rewrite_keeping_its_time(copy, edit);
                                  }
                                }});
    ASSERT_EQ(run.exit_code, 0);
    const auto changed = [&](const fs::path& copy) {
      return copy.string() + ": file changed since scan: " + (c.surviving_copy ? canonical : copy).string();
    };
    EXPECT_EQ(run.output, "1 ok\n" + changed(a3) + "\n" + changed(a4));
    EXPECT_EQ(stat_of(a2).st_ino, stat_of(canonical).st_ino) << "swapped before the edit";
    for (const auto& kept : {a3, a4}) {
      EXPECT_NE(stat_of(kept).st_ino, stat_of(canonical).st_ino) << kept;
      EXPECT_EQ(read_file(kept), c.surviving_copy ? content : edited) << kept;
    }
    EXPECT_EQ(read_file(canonical), c.surviving_copy ? edited : content);
  }
}

// A large surviving copy, first read for a copy that turned out changed, then rewritten in place
// with its time put back while the next copy of its group is read (on whichever thread reads it):
// whether the run reads it again for that copy or finds its facts moved right before the link, the
// copy is not linked to it.
TEST_F(LinkRunRaceTest, TheSurvivingCopyRewrittenDuringTheReadOfACopyIsNotLinkedTo) {
  const std::string content(1 << 20, 'a');
  const auto canonical = scanned_file("a1.mp4", content);
  // Other bytes than its row's hash says, at the same size and time: found only by reading it.
  const auto changed = files / "a2.mp4";
  write_file(changed, std::string(1 << 20, 'c'));
  testing::insert_file(db, 1, testing::scanned_row(changed, testing::scanned_row(canonical).blake3));
  const auto copy = scanned_file("a3.mp4", content);
  const std::string edit(100, 'X');
  const auto run = run_child({.action = Fault::Action::pause_after,
                              .kind = Kind::read,
                              .nth = 3,
                              .while_paused = [&] { rewrite_keeping_its_time(canonical, edit); },
                              .after_open_of = "a3.mp4",
                              .all_threads = true});
  ASSERT_FALSE(run.timed_out);
  ASSERT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.output, "0 ok\n" + changed.string() + ": file changed since scan: " + changed.string() + "\n" +
                            copy.string() + ": file changed since scan: " + canonical.string());
  EXPECT_NE(stat_of(copy).st_ino, stat_of(canonical).st_ino);
  // Compared as a whole, not printed: a megabyte each.
  EXPECT_TRUE(read_file(copy) == content) << "the copy keeps the content the edit replaced";
  EXPECT_TRUE(read_file(canonical) == edit + content.substr(edit.size()));
}

// A second copy of the program on the same data folder while the first links: its link run and
// its scan answer "busy" as within one copy, and once the first is done (or killed) it may link.
TEST_F(LinkRunRaceTest, ASecondProgramCopyIsBusyWhileAnotherLinksAndFreeOnceItEnds) {
  for (const auto action : {Fault::Action::pause_after, Fault::Action::kill_after}) {
    SCOPED_TRACE(action == Fault::Action::kill_after ? "the first copy killed" : "the first copy ends");
    testing::exec(db, "DELETE FROM files; DELETE FROM link_ops; UPDATE scans SET status = 'ready'");
    fs::remove_all(files);
    for (const char* name : {"a1", "a2", "a3"}) scanned_file(name, "alpha");
    testing::FakeApp second{db};
    const std::string busy = R"({"code":"busy","message":"another scan or link operation is already running"})";
    std::vector<std::string> answers;
    const auto run = run_child({.action = action,
                                .kind = Kind::link,
                                .nth = 1,
                                .while_paused = [&] {
                                  answers.push_back(second.call("confirm_hard_link", {{"scanId", 1}, {"confirmed", true}}).json);
                                  answers.push_back(second.call("start_scan", {{"path", files.string()}}).json);
                                }});
    if (action == Fault::Action::pause_after) {
      ASSERT_EQ(run.exit_code, 0);
      EXPECT_EQ(run.output, "2 ok");
      EXPECT_EQ(answers, (std::vector<std::string>{busy, busy}));
      EXPECT_EQ(query(db, "SELECT COUNT(*) FROM scans"), (Rows{{"1"}})) << "the refused scan left no row";
    } else {
      EXPECT_TRUE(run.killed);
    }
    EXPECT_FALSE(second.busy());
    const auto summary = json::parse(second.call("confirm_hard_link", {{"scanId", 1}, {"confirmed", true}}).json);
    EXPECT_EQ(summary["opsFailed"], 0) << summary.dump();
    EXPECT_EQ(link_ops().size(), 2u) << "each operation recorded once";
    EXPECT_EQ(stat_of(files / "a2").st_ino, stat_of(files / "a1").st_ino);
    EXPECT_EQ(stat_of(files / "a3").st_ino, stat_of(files / "a1").st_ino);
  }
}

}  // namespace
}  // namespace tandrel
