// The whole job on Windows, through the page commands: detection from %USERPROFILE%, resolution
// to the extended-length form, a scan of UTF-16 names, the report, and a link run in which
// WeChat still holds one copy open.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <algorithm>
#include <string>
#include <vector>

#include "fake_app.hpp"
#include "tandrel/platform.hpp"
#include "scoped_env.hpp"
#include "test_support.hpp"
#include "win32_test_support.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::query;
using Rows = std::vector<std::vector<std::string>>;

// Writes the content and moves its modification time age_seconds into the past. The ages make
// report.pdf, a.dat and 视频.mp4 the oldest copy of their groups.
void write_aged(const fs::path& path, const std::string& content, int age_seconds) {
  testing::write_file(path, content);
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(age_seconds));
}

TEST(Win32WholeJobTest, DetectScanReportAndLinkWhileACopyIsHeldOpen) {
  testing::TempDir home, data, elsewhere;
  testing::ScopedEnv env;
  // USERPROFILE points at home while HOME points elsewhere, so finding the forest under home shows
  // that detection follows USERPROFILE.
  env.set("USERPROFILE", home.path().string()).set("HOME", elsewhere.path().string());
  testing::FakeApp app(data / "tandrel.sqlite");
  const fs::path db = app.state.db_path;

  const fs::path storage = home / "Documents" / "WeChat Files" / "wxid_w" / "FileStorage";
  const std::string p(1000, 'p'), i(500, 'i'), v(700, 'v');
  write_aged(storage / "File" / "report.pdf", p, 400);
  write_aged(storage / "File" / "2024-01" / "report(1).pdf", p, 300);
  write_aged(storage / "Image" / "a.dat", i, 200);
  write_aged(storage / "Image" / "b.dat", i, 100);
  // These names are given as UTF-8 and must pass through the scan and the link run as UTF-16
  // names.
  write_aged(storage / "Video" / fs::path(u8"视频.mp4"), v, 200);
  write_aged(storage / "Video" / fs::path(u8"视频(1).mp4"), v, 100);

  const auto detected = app.ok("detect_roots");
  ASSERT_EQ(detected["forests"].size(), 1u) << detected;
  EXPECT_EQ(detected["forests"][0]["path"], (home / "Documents" / "WeChat Files").string());
  EXPECT_EQ(detected["forests"][0]["accountCount"], 1);
  EXPECT_EQ(detected["platform"], "windows");
  const auto folder = app.ok("resolve_folder", {{"path", detected["forests"][0]["path"]}});
  const std::string input = folder["input"];
  EXPECT_EQ(input, testing::canonical_text(home / "Documents" / "WeChat Files"));
  ASSERT_TRUE(input.starts_with("\\\\?\\")) << input;
  const std::string s = input + "\\wxid_w\\FileStorage\\";
  // There are only three roots, because no MsgAttach folder was created.
  EXPECT_EQ(folder["scanRoots"], json::array({s + "File", s + "Image", s + "Video"}));

  const auto started = app.call("start_scan", {{"path", input}});
  ASSERT_TRUE(started.ok) << started.json;
  const std::int64_t scan_id = std::stoll(started.json);
  const auto events = app.wait_for_scan(scan_id);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().payload["phase"], "done");
  EXPECT_EQ(events.back().payload["filesScanned"], 6);
  EXPECT_EQ(events.back().payload["filesHashed"], 6);
  // All 6 scanned files have a row whose volume key is 8 characters long and whose file index is
  // 16.
  EXPECT_EQ(query(db, "SELECT count(*) FROM files WHERE length(volume_key) = 8 AND length(file_index) = 16"),
            (Rows{{"6"}}));

  const auto report = app.ok("preview_report", {{"scanId", scan_id}});
  EXPECT_EQ(report["duplicateGroups"], 3);
  EXPECT_EQ(report["extraCopies"], 3);
  // The reclaimable bytes are report(1).pdf (1000) + b.dat (500) + 视频(1).mp4 (700) = 2200.
  EXPECT_EQ(report["reclaimableBytes"], 2200);
  std::vector<std::string> canonical;
  for (const auto& g : report["groups"]) canonical.push_back(g["canonicalPath"]);
  std::sort(canonical.begin(), canonical.end());
  EXPECT_EQ(canonical, (std::vector<std::string>{s + "File\\report.pdf", s + "Image\\a.dat", s + "Video\\视频.mp4"}))
      << "the oldest copy of each group is kept";

  // WeChat holds one copy open (without delete sharing): that copy alone is left as it was.
  const fs::path held_path = storage / "Image" / "b.dat";
  // Records b.dat's file index before the run, to show the failed op left that file untouched.
  const std::string held_before = testing::file_index_text(held_path);
  json summary;
  {
    // The share mode allows reading and writing but not deletion. The handle closes at the end of
    // the block, before the second run.
    testing::HeldFile held(held_path, FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_TRUE(held.is_open());
    summary = app.ok("confirm_hard_link", {{"scanId", scan_id}, {"confirmed", true}});
  }
  // Two ops succeed and b.dat's fails, so 1000 + 700 = 1700 bytes are reclaimed instead of 2200.
  EXPECT_EQ(summary["opsOk"], 2);
  EXPECT_EQ(summary["opsFailed"], 1);
  EXPECT_EQ(summary["bytesReclaimed"], 1700);
  // The error names the target path, then the reason, which repeats the path.
  EXPECT_EQ(summary["errors"], json::array({s + "Image\\b.dat: file locked: " + s + "Image\\b.dat"}));
  EXPECT_EQ(testing::file_index_text(held_path), held_before);
  EXPECT_EQ(testing::read_file(held_path), i);
  EXPECT_EQ(testing::file_index_text(storage / "File" / "2024-01" / "report(1).pdf"),
            testing::file_index_text(storage / "File" / "report.pdf"));
  EXPECT_EQ(testing::file_index_text(storage / "Video" / fs::path(u8"视频(1).mp4")),
            testing::file_index_text(storage / "Video" / fs::path(u8"视频.mp4")));
  EXPECT_EQ(testing::link_count(storage / "File" / "report.pdf"), 2u);
  EXPECT_EQ(testing::read_file(storage / "Video" / fs::path(u8"视频(1).mp4")), v);
  EXPECT_EQ(query(db, "SELECT status, error FROM link_ops WHERE target_path = '" + s + "Image\\b.dat'"),
            (Rows{{"failed", "file locked: " + s + "Image\\b.dat"}}));
  const auto leftovers = platform::list_directory(storage / "Image");
  ASSERT_TRUE(leftovers);
  // The folder holds only a.dat and b.dat.
  EXPECT_EQ(leftovers->size(), 2u) << "no backup name is left beside the held copy";

  // Once WeChat lets go, a second run links it too.
  const auto again = app.ok("confirm_hard_link", {{"scanId", scan_id}, {"confirmed", true}});
  // With the handle closed, the second run has no failure and b.dat joins a.dat's file. The app is
  // not busy afterwards.
  EXPECT_EQ(again["opsFailed"], 0);
  EXPECT_EQ(testing::file_index_text(held_path), testing::file_index_text(storage / "Image" / "a.dat"));
  EXPECT_FALSE(app.busy());
}

}  // namespace
}  // namespace tandrel
