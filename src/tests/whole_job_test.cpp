// The whole job through page commands: detect, resolve, scan, report, link, link again.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fake_app.hpp"
#include "scoped_env.hpp"
#include "tandrel/app.hpp"
#include "tandrel/page_contract.hpp"
#include "test_support.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::query;
using testing::write_file;
using Rows = std::vector<std::vector<std::string>>;

// Runs stat on the path and records a non-fatal failure naming the path when stat fails, so the
// test keeps running; in that case the zeroed struct is returned and its st_ino and st_dev compare
// as 0.
struct stat stat_of(const fs::path& path) {
  struct stat st{};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st;
}

void write_aged(const fs::path& path, const std::string& content, int age_seconds) {
  write_file(path, content);
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(age_seconds));
}

// Keys each path's text to its full contents, so comparing two maps shows whether any path reads
// differently after a link run.
std::map<std::string, std::string> contents_of(const std::vector<fs::path>& paths) {
  std::map<std::string, std::string> out;
  for (const auto& p : paths) out[p.string()] = testing::read_file(p);
  return out;
}

// The program's start-up with a home and a data folder of its own, and a folder on a second volume
// for cross-volume copies.
class WholeJobTest : public ::testing::Test {
 protected:
  // The test is skipped before any variable is changed when no second-volume folder exists. HOME
  // and XDG_DATA_HOME point at temporary folders and USERPROFILE is unset, so detection and the
  // data folder see only these folders. setup_app must succeed before FakeApp can open its
  // database path.
  void SetUp() override {
    if (other.path().empty()) GTEST_SKIP() << "no writable folder on a second volume (/dev/shm) for cross-volume copies";
    env.set("HOME", home.path().string()).unset("USERPROFILE").set("XDG_DATA_HOME", data.path().string());
    const auto state = setup_app();
    ASSERT_TRUE(state) << format_core_error(state.error());
    app_.emplace((*state)->db_path);
  }

  testing::OtherVolumeDir other;
  testing::TempDir home, data;
  testing::ScopedEnv env;
  // Declared last, so it is destroyed first: the app goes before env restores the variables and
  // before the temporary folders are removed. It is optional because it can only be built from the
  // state that SetUp gets from setup_app.
  std::optional<testing::FakeApp> app_;
};

TEST_F(WholeJobTest, DetectScanReportAndLinkThroughPageCommands) {
  auto& app = *app_;
  const fs::path db = app.state.db_path;

  // One WeChat 3.x account; its Video folder lives on the other volume.
  const fs::path storage = home / "Documents" / "WeChat Files" / "wxid_e2e" / "FileStorage";
  // p is 1000 bytes and is shared by report.pdf, report(1).pdf and video.mp4. u has the same size
  // but different content. i is 500 bytes for three image names, d is 300 bytes for one file under
  // two names, and v is 700 bytes for two videos.
  const std::string p(1000, 'p'), u(1000, 'u'), i(500, 'i'), d(300, 'd'), v(700, 'v');
  write_aged(storage / "File" / "report.pdf", p, 400);
  write_aged(storage / "File" / "2024-01" / "report(1).pdf", p, 300);
  write_aged(storage / "File" / "unique.bin", u, 300);
  // x.log, .hidden and the empty file are the three names that the finished payload counts as
  // filesSkipped.
  write_aged(storage / "File" / "x.log", "skipped", 300);
  write_aged(storage / "File" / ".hidden", "skipped", 300);
  write_aged(storage / "File" / "empty", "", 300);
  write_aged(storage / "Image" / "c.dat", i, 200);
  write_aged(storage / "Image" / "a.dat", i, 100);
  write_aged(storage / "Image" / "b.dat", i, 100);
  write_aged(storage / "Image" / "d.jpg", d, 100);
  // d_link.jpg is a second name of d.jpg's file, so their group is already linked and reclaims 0
  // bytes.
  fs::create_hard_link(storage / "Image" / "d.jpg", storage / "Image" / "d_link.jpg");
  // An empty MsgAttach still shows up among the resolved scan roots.
  testing::make_dirs(storage / "MsgAttach");
  write_aged(other.path() / "Video" / "video.mp4", p, 100);
  write_aged(other.path() / "Video" / "v2.mp4", v, 100);
  write_aged(other.path() / "Video" / "v3.mp4", v, 100);
  // Video is reached through a symlink, so its names sit under the storage path while their files
  // live on the other volume. This is why video.mp4 can never share report.pdf's file.
  fs::create_directory_symlink(other.path() / "Video", storage / "Video");

  // Detection and resolution.
  const auto detected = app.ok("detect_roots");
  ASSERT_EQ(detected["forests"].size(), 1u) << detected;
  const auto forest = detected["forests"][0];
  EXPECT_EQ(forest["path"], (home / "Documents" / "WeChat Files").string());
  EXPECT_EQ(forest["kind"], "classic");
  EXPECT_EQ(forest["accountCount"], 1);
  // resolve_folder turns the detected path into the input text used for every later command. Its
  // scan roots are the four FileStorage subfolders, listed in the order File, Image, MsgAttach,
  // Video.
  const auto folder = app.ok("resolve_folder", {{"path", forest["path"]}});
  const std::string input = folder["input"];
  const std::string s = input + "/wxid_e2e/FileStorage/";
  EXPECT_EQ(folder["scanRoots"], json::array({s + "File", s + "Image", s + "MsgAttach", s + "Video"}));

  // These are the 11 names the scan counts. The skipped names are not listed because their
  // contents are not compared.
  const std::vector<fs::path> all_files = {
      s + "File/report.pdf", s + "File/2024-01/report(1).pdf", s + "File/unique.bin", s + "Image/a.dat",
      s + "Image/b.dat",     s + "Image/c.dat",  s + "Image/d.jpg",  s + "Image/d_link.jpg",
      s + "Video/video.mp4", s + "Video/v2.mp4", s + "Video/v3.mp4"};
  const auto contents_before = contents_of(all_files);

  // The scan, held after its first event so that other commands meet it running.
  app.close_gate();
  // The gate was closed just above, so the worker stops after its first event and the commands
  // below meet a running scan.
  const auto scan_answer = app.call("start_scan", {{"path", input}});
  ASSERT_TRUE(scan_answer.ok) << scan_answer.json;
  const std::int64_t scan_id = std::stoll(scan_answer.json);
  // The busy check and the refusals below hold only once the first event proves the worker has
  // started.
  app.wait_for_events(1);
  EXPECT_TRUE(app.busy());
  // While a scan runs, both a second scan and a link run are refused with the same busy answer.
  EXPECT_EQ(app.call("start_scan", {{"path", input}}).json,
            R"({"code":"busy","message":"another scan or link operation is already running"})");
  EXPECT_EQ(app.call("confirm_hard_link", {{"scanId", scan_id}, {"confirmed", true}}).json,
            R"({"code":"busy","message":"another scan or link operation is already running"})");
  // A preview of the running scan is refused with needPreview rather than busy.
  EXPECT_EQ(app.call("preview_report", {{"scanId", scan_id}}).json,
            R"({"code":"needPreview","message":"scan is still running; preview is not ready"})");
  // One row shows the refused start_scan inserted nothing into scans.
  EXPECT_EQ(query(db, "SELECT COUNT(*) FROM scans"), (Rows{{"1"}})) << "the refused scan inserted no row";
  // Opening the gate lets the worker finish, and wait_for_scan then returns every event of this
  // scan.
  app.open_gate();
  const auto events = app.wait_for_scan(scan_id);

  // Events in the worker's order: "walking" with zero counters, throttled progress, "done", finish.
  ASSERT_GE(events.size(), 3u);
  // The first event is always walking, with every counter at zero, an empty path and a null error.
  EXPECT_EQ(events.front().name, "scan-progress");
  EXPECT_EQ(events.front().payload, json({{"scanId", scan_id}, {"phase", "walking"}, {"filesScanned", 0},
                                          {"filesHashed", 0}, {"filesSkipped", 0}, {"bytesScanned", 0},
                                          {"extraCopies", 0}, {"reclaimableBytes", 0}, {"currentPath", ""},
                                          {"error", nullptr}}));
  // k + 2 < size leaves out the last two events. For example, with 5 events k takes the values 1,
  // 2 and 3, each of which must be a walking or hashing progress event.
  for (std::size_t k = 1; k + 2 < events.size(); ++k) {
    EXPECT_EQ(events[k].name, "scan-progress");
    EXPECT_TRUE(events[k].payload["phase"] == "walking" || events[k].payload["phase"] == "hashing");
  }
  // The final progress event carries the done phase, and scan-finished repeats exactly that
  // payload.
  const auto& done = events[events.size() - 2];
  const auto& finished = events.back();
  EXPECT_EQ(done.name, "scan-progress");
  EXPECT_EQ(finished.name, "scan-finished");
  EXPECT_EQ(done.payload, finished.payload);
  EXPECT_EQ(finished.payload["phase"], "done");
  EXPECT_EQ(finished.payload["currentPath"], "");
  // 11 names are scanned and all 11 are hashed, because unique.bin shares p's size of 1000 bytes.
  // The log, hidden and empty files make up the 3 skipped.
  EXPECT_EQ(finished.payload["filesScanned"], 11);
  EXPECT_EQ(finished.payload["filesSkipped"], 3);
  EXPECT_EQ(finished.payload["filesHashed"], 11);
  // A finished scan is ready and keeps the resolved input as its root path.
  EXPECT_EQ(query(db, "SELECT status, root_path FROM scans WHERE id = " + std::to_string(scan_id)),
            (Rows{{"ready", input}}));

  // The preview report.
  const auto report = app.ok("preview_report", {{"scanId", scan_id}});
  // Previewing moves the scan from ready to previewed.
  EXPECT_EQ(report["status"], "previewed");
  EXPECT_EQ(report["rootPath"], input);
  // 7500 counts names: 1000 × 4 (both reports, unique.bin, video.mp4) + 500 × 3 + 300 × 2 + 700 ×
  // 2.
  EXPECT_EQ(report["bytesScanned"], 7500);
  // There are 4 groups: p, i, v and d. The extra copies are report(1).pdf, a.dat, b.dat and
  // v3.mp4, which reclaim 1000 + 500 + 500 + 700 = 2700 bytes. d_link.jpg is already linked and
  // counts for nothing here.
  EXPECT_EQ(report["duplicateGroups"], 4);
  EXPECT_EQ(report["extraCopies"], 4);
  EXPECT_EQ(report["reclaimableBytes"], 2700);
  EXPECT_EQ(report["notLinkableBytes"], 1000);  // report.pdf's content stays once on each volume
  EXPECT_EQ(report["alreadyLinkedBytes"], 300);
  // 7500 − 2700 − 1000 = 3800, which is unique.bin, report.pdf, c.dat, d.jpg, d_link.jpg and
  // v2.mp4.
  EXPECT_EQ(report["uniqueBytes"], 7500 - 2700 - 1000);
  std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t, bool>> groups;
  for (const auto& g : report["groups"]) groups.emplace_back(g["canonicalPath"], g["reclaimableBytes"], g["copies"], g["alreadyLinked"]);
  // report.pdf's group has 2 copies, not 3, because video.mp4 on the other volume is left out of
  // it. Between v2.mp4 and v3.mp4, which have equal ages, v2.mp4 is kept.
  EXPECT_EQ(groups, (std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t, bool>>{
                        {s + "File/report.pdf", 1000, 2, false},
                        {s + "Image/c.dat", 1000, 3, false},
                        {s + "Video/v2.mp4", 700, 2, false},
                        {s + "Image/d.jpg", 0, 2, true}}));
  // The single cross-volume entry is p's content: 3 names of 1000 bytes spread over two volumes.
  ASSERT_EQ(report["crossVolume"].size(), 1u);
  EXPECT_EQ(report["crossVolume"][0]["copies"], 3);
  EXPECT_EQ(report["crossVolume"][0]["size"], 1000);
  // The check needs only ", " somewhere in the volume key.
  EXPECT_NE(report["crossVolume"][0]["volumeKey"].get<std::string>().find(", "), std::string::npos);
  EXPECT_EQ(query(db, "SELECT status FROM scans WHERE id = " + std::to_string(scan_id)), (Rows{{"previewed"}}));

  // Not confirmed: nothing changes.
  const auto refused = app.call("confirm_hard_link", {{"scanId", scan_id}, {"confirmed", false}});
  // With confirmed false the answer is needPreview. The next checks show that no file, link_ops
  // row or scan status changed.
  EXPECT_EQ(refused.json, R"({"code":"needPreview","message":"confirm the preview report before hard linking"})");
  EXPECT_NE(stat_of(s + "Image/a.dat").st_ino, stat_of(s + "Image/c.dat").st_ino);
  EXPECT_TRUE(query(db, "SELECT id FROM link_ops").empty());
  EXPECT_EQ(query(db, "SELECT status FROM scans WHERE id = " + std::to_string(scan_id)), (Rows{{"previewed"}}));

  // Confirmed.
  const auto summary = app.ok("confirm_hard_link", {{"scanId", scan_id}, {"confirmed", true}});
  // Four ops succeed (report(1).pdf, a.dat, b.dat, v3.mp4). d_link.jpg is the one skipped op, and
  // the d group is not among the 3 groups linked.
  EXPECT_EQ(summary["opsOk"], 4);
  EXPECT_EQ(summary["opsFailed"], 0);
  EXPECT_EQ(summary["opsSkipped"], 1);
  EXPECT_EQ(summary["groupsLinked"], 3);
  EXPECT_EQ(summary["bytesReclaimed"], 2700);
  EXPECT_EQ(summary["errors"], json::array());
  // The summary repeats the report's qrSvg and productUrl unchanged.
  EXPECT_EQ(summary["qrSvg"], report["qrSvg"]);
  EXPECT_EQ(summary["productUrl"], report["productUrl"]);
  const std::pair<const char*, const char*> linked[] = {{"File/2024-01/report(1).pdf", "File/report.pdf"},
                                                        {"Image/a.dat", "Image/c.dat"},
                                                        {"Image/b.dat", "Image/c.dat"},
                                                        {"Image/d_link.jpg", "Image/d.jpg"},
                                                        {"Video/v3.mp4", "Video/v2.mp4"}};
  // Each target must now share both the inode and the device of its canonical copy.
  for (const auto& [target, canonical] : linked) {
    EXPECT_EQ(stat_of(s + target).st_ino, stat_of(s + canonical).st_ino) << target;
    EXPECT_EQ(stat_of(s + target).st_dev, stat_of(s + canonical).st_dev) << target;
  }
  // video.mp4 keeps its own file because it is on the other volume.
  EXPECT_NE(stat_of(s + "Video/video.mp4").st_ino, stat_of(s + "File/report.pdf").st_ino);
  // Linking changed no path's contents, and no backup name is left beside a.dat.
  EXPECT_EQ(contents_of(all_files), contents_before) << "every path reads as before";
  EXPECT_FALSE(fs::exists(s + "Image/a.dat.tandrel.bak"));
  // Each of the 5 planned ops is stored as one row, and the already-linked pair is stored too,
  // with status already_linked.
  const Rows first_run = query(db, "SELECT id, canonical_path, target_path, status, bytes_reclaimed FROM link_ops "
                                   "WHERE scan_id = " + std::to_string(scan_id) + " ORDER BY id");
  ASSERT_EQ(first_run.size(), 5u);
  Rows planned;
  // The id column is dropped before comparing, since ids are not fixed. The first run's ids are
  // kept for the comparison after the second run.
  for (const auto& r : first_run) planned.push_back({r[1], r[2], r[3], r[4]});
  EXPECT_EQ(planned, (Rows{{s + "File/report.pdf", s + "File/2024-01/report(1).pdf", "success", "1000"},
                           {s + "Image/c.dat", s + "Image/a.dat", "success", "500"},
                           {s + "Image/c.dat", s + "Image/b.dat", "success", "500"},
                           {s + "Image/d.jpg", s + "Image/d_link.jpg", "already_linked", "0"},
                           {s + "Video/v2.mp4", s + "Video/v3.mp4", "success", "700"}}));
  // A successful link run moves the scan to done and frees the app for other commands.
  EXPECT_EQ(query(db, "SELECT status FROM scans WHERE id = " + std::to_string(scan_id)), (Rows{{"done"}}));
  EXPECT_FALSE(app.busy());

  // A second run replaces the rows; the copies linked above now count 0 bytes.
  const auto again = app.ok("confirm_hard_link", {{"scanId", scan_id}, {"confirmed", true}});
  // The same 4 ops and 1 skip happen again, but the copies already share their canonical files, so
  // every row reclaims 0 bytes.
  EXPECT_EQ(again["opsOk"], 4);
  EXPECT_EQ(again["opsSkipped"], 1);
  EXPECT_EQ(again["groupsLinked"], 3);
  EXPECT_EQ(again["bytesReclaimed"], 0);
  const Rows second_run = query(db, "SELECT id, status, bytes_reclaimed FROM link_ops ORDER BY id");
  ASSERT_EQ(second_run.size(), 5u);
  // The new first id is greater than the last id of the first run, so the earlier rows were
  // replaced rather than kept.
  EXPECT_GT(std::stoll(second_run[0][0]), std::stoll(first_run.back()[0])) << "the first run's rows are gone";
  for (const auto& r : second_run) {
    EXPECT_TRUE(r[1] == "success" || r[1] == "already_linked") << r[1];
    EXPECT_EQ(r[2], "0");
  }
  EXPECT_EQ(contents_of(all_files), contents_before);
}

// The bytes that the distinct files among the names take on disk.
std::uint64_t bytes_on_disk(const std::vector<fs::path>& names) {
  // Keys on device and inode, so every name of one file counts its size once. For example, b.pdf
  // and b-again.pdf add 1000 bytes in total, not 2000.
  std::map<std::pair<dev_t, ino_t>, std::uint64_t> files;
  for (const auto& name : names) {
    const auto st = stat_of(name);
    files[{st.st_dev, st.st_ino}] = static_cast<std::uint64_t>(st.st_size);
  }
  std::uint64_t total = 0;
  for (const auto& [file, size] : files) total += size;
  return total;
}

// The largest counters of any progress record of a scan, and its final record.
struct LiveCounts {
  // The largest extraCopies seen in any event, used to show the live counter never went above its
  // final value.
  std::uint64_t most_extra = 0;
  std::uint64_t most_reclaimable = 0;
  // The payload of the last event; live_counts needs a non-empty list, because it reads
  // events.back().
  json finished;
};
// Takes the running maximum of both counters over every event, then keeps the last event's payload
// as the final record.
LiveCounts live_counts(const std::vector<testing::RecordedEvent>& events) {
  LiveCounts counts;
  for (const auto& e : events) {
    counts.most_extra = std::max(counts.most_extra, e.payload["extraCopies"].get<std::uint64_t>());
    counts.most_reclaimable = std::max(counts.most_reclaimable, e.payload["reclaimableBytes"].get<std::uint64_t>());
  }
  counts.finished = events.back().payload;
  return counts;
}

// Copies that already share files, on one volume and on two: every figure counts files, not
// names, and the space the link run reports is the space the disk gets back.
TEST_F(WholeJobTest, FiguresCountFilesNotNamesWhereCopiesAlreadyShareFiles) {
  auto& app = *app_;

  const fs::path storage = home / "Documents" / "WeChat Files" / "wxid_links" / "FileStorage";
  const std::string p(1000, 'p'), i(500, 'i'), u(300, 'u');
  // p: the surviving copy, and one other file under two names; on the other volume once more,
  // under two names. i: two names of one file. u: unique.
  write_aged(storage / "File" / "a.pdf", p, 400);
  write_aged(storage / "File" / "b.pdf", p, 300);
  fs::create_hard_link(storage / "File" / "b.pdf", storage / "File" / "b-again.pdf");
  write_aged(storage / "Image" / "x.dat", i, 200);
  fs::create_hard_link(storage / "Image" / "x.dat", storage / "Image" / "y.dat");
  write_aged(storage / "Image" / "u.dat", u, 200);
  write_aged(other.path() / "Video" / "v.mp4", p, 100);
  fs::create_hard_link(other.path() / "Video" / "v.mp4", other.path() / "Video" / "v-again.mp4");
  fs::create_directory_symlink(other.path() / "Video", storage / "Video");

  const std::string input = app.ok("resolve_folder", {{"path", (home / "Documents" / "WeChat Files").string()}})["input"];
  const std::string s = input + "/wxid_links/FileStorage/";
  const std::vector<fs::path> names = {s + "File/a.pdf",  s + "File/b.pdf",  s + "File/b-again.pdf",
                                       s + "Image/x.dat", s + "Image/y.dat", s + "Image/u.dat",
                                       s + "Video/v.mp4", s + "Video/v-again.mp4"};
  const std::uint64_t disk_before = bytes_on_disk(names);
  // The distinct files are a.pdf, b.pdf, x.dat, u.dat and v.mp4: 1000 + 1000 + 500 + 300 + 1000 =
  // 3800 bytes.
  ASSERT_EQ(disk_before, 1000u + 1000 + 500 + 300 + 1000);

  // Starts a scan, expects it to be accepted, waits for all its events and returns its id with the
  // counters taken from those events.
  const auto scan = [&] {
    const auto answer = app.call("start_scan", {{"path", input}});
    EXPECT_TRUE(answer.ok) << answer.json;
    const std::int64_t id = std::stoll(answer.json);
    return std::pair(id, live_counts(app.wait_for_scan(id)));
  };

  // The live counters never count a further name of a file; they do not look at volumes, so the
  // copy on the other volume counts there.
  const auto [first, live] = scan();
  EXPECT_EQ(live.finished["phase"], "done");
  // 6300 counts names: 1000 × 3 + 500 × 2 + 300 + 1000 × 2.
  EXPECT_EQ(live.finished["bytesScanned"], 6300);
  // 7 of the 8 names are hashed; u.dat is the only name of its size.
  EXPECT_EQ(live.finished["filesHashed"], 7);
  // The live counters see p in 3 distinct files (a.pdf, b.pdf, v.mp4), which makes 2 extras and
  // 2000 bytes. x.dat and y.dat are one file, so they add nothing.
  EXPECT_EQ(live.finished["extraCopies"], 2);
  EXPECT_EQ(live.finished["reclaimableBytes"], 2000);
  EXPECT_EQ(live.most_extra, 2u);
  EXPECT_EQ(live.most_reclaimable, 2000u);

  auto report = app.ok("preview_report", {{"scanId", first}});
  EXPECT_EQ(report["bytesScanned"], 6300);
  // There are 3 groups: p on each volume, plus i. Only b.pdf's file is an extra copy, worth 1000
  // bytes.
  EXPECT_EQ(report["duplicateGroups"], 3);
  EXPECT_EQ(report["extraCopies"], 1);
  EXPECT_EQ(report["reclaimableBytes"], 1000);
  EXPECT_EQ(report["notLinkableBytes"], 1000);
  // The already-linked bytes are b-again.pdf (1000), y.dat (500) and v-again.mp4 (1000).
  EXPECT_EQ(report["alreadyLinkedBytes"], 1000 + 500 + 1000);
  EXPECT_EQ(report["uniqueBytes"], 6300 - 1000 - 1000);
  ASSERT_EQ(report["crossVolume"].size(), 1u);
  // The 5 names of p spread over two volumes.
  EXPECT_EQ(report["crossVolume"][0]["copies"], 5);

  auto summary = app.ok("confirm_hard_link", {{"scanId", first}, {"confirmed", true}});
  // Both names of b.pdf's file are relinked, giving 2 ops. y.dat and v-again.mp4 are the 2 skips.
  EXPECT_EQ(summary["opsOk"], 2);
  EXPECT_EQ(summary["opsSkipped"], 2);
  EXPECT_EQ(summary["opsFailed"], 0);
  EXPECT_EQ(summary["bytesReclaimed"], 1000);
  // The disk drops from 3800 to 2800 bytes, which matches bytesReclaimed.
  EXPECT_EQ(disk_before - bytes_on_disk(names), 1000u) << "the summary says what the disk got back";
  EXPECT_EQ(stat_of(s + "File/b-again.pdf").st_ino, stat_of(s + "File/a.pdf").st_ino);

  // A new scan of the linked tree: nothing left to free but the copy on the other volume, which
  // only the live counters (blind to volumes) count.
  const auto [second, relive] = scan();
  // Only a.pdf and v.mp4 remain as distinct files of p, so the live counters still show 1 extra
  // copy and 1000 bytes.
  EXPECT_EQ(relive.finished["extraCopies"], 1);
  EXPECT_EQ(relive.finished["reclaimableBytes"], 1000);
  EXPECT_EQ(relive.most_extra, 1u);
  EXPECT_EQ(relive.most_reclaimable, 1000u);
  report = app.ok("preview_report", {{"scanId", second}});
  EXPECT_EQ(report["extraCopies"], 0);
  EXPECT_EQ(report["reclaimableBytes"], 0);
  EXPECT_EQ(report["notLinkableBytes"], 1000);
  // The already-linked bytes are now b.pdf and b-again.pdf (2000), y.dat (500) and v-again.mp4
  // (1000). The unique bytes are 6300 − 1000 = 5300.
  EXPECT_EQ(report["alreadyLinkedBytes"], 2000 + 500 + 1000);
  EXPECT_EQ(report["uniqueBytes"], 6300 - 1000);
  summary = app.ok("confirm_hard_link", {{"scanId", second}, {"confirmed", true}});
  // All 4 ops find their names already linked, so the run succeeds nowhere and reclaims nothing.
  EXPECT_EQ(summary["opsOk"], 0);
  EXPECT_EQ(summary["opsSkipped"], 4);
  EXPECT_EQ(summary["bytesReclaimed"], 0);
}

}  // namespace
}  // namespace tandrel
