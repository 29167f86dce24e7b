/*
 * Tests the preview report built from a scan's stored file rows: grouping by content hash into
 * same-volume groups and cross-volume entries, the byte totals, the order of paths with the
 * survivor first, the cap on groups sent, the move from ready to previewed, argument checks and
 * the product link with its QR code. Each test inserts scans and rows straight into a fresh SQLite
 * file. It reads the answer either through FakeApp, as the page would, or by calling
 * preview_report directly. One randomized test checks the figures against plan_links over the same
 * rows.
 */
#include "tandrel/preview_report.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "fake_app.hpp"
#include "scan_rows.hpp"
#include "tandrel/page_contract.hpp"
#include "tandrel/planner.hpp"
#include "tandrel/qr_code.hpp"
#include "test_support.hpp"

namespace tandrel {
namespace {

using nlohmann::json;
using testing::FileRowSpec;
using testing::hash_of;
using testing::query;

constexpr const char* VOL_A = "0000000A";
constexpr const char* VOL_B = "0000000B";

// Every row built here is marked hashed. A nullopt volume or index gives a row of unknown
// identity.
FileRowSpec row(std::string path, std::int64_t size, char hash, std::optional<std::string> volume,
                std::optional<std::string> index, std::int64_t mtime) {
  return FileRowSpec{std::move(path), size, hash_of(hash), std::move(volume), std::move(index), mtime, true};
}

// Builds one expected group in the page's key order. canonicalPath is taken from the first path,
// so callers list the survivor first.
json group(char hash, std::uint64_t size, std::string volume, std::uint32_t copies, std::uint64_t reclaimable,
           bool linkable, bool already_linked, std::vector<std::string> paths) {
  return json{{"blake3", hash_of(hash)},       {"size", size},
              {"volumeKey", volume},           {"copies", copies},
              {"reclaimableBytes", reclaimable}, {"linkable", linkable},
              {"alreadyLinked", already_linked}, {"canonicalPath", paths.front()},
              {"paths", paths}};
}

// Only the keys in expected are compared; the report's other fields go unchecked for that case.
struct ReportCase {
  const char* name;
  std::string status;
  std::int64_t bytes_scanned;
  std::vector<FileRowSpec> rows;
  json expected;  // the report fields to compare
};

// Each test gets its own temp directory and database, and FakeApp runs commands against that same
// file, so rows inserted by the helpers are what the command reads.
class PreviewReportTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::create_database(db); }
  // The report as the page receives it.
  CommandAnswer report(std::int64_t scan_id) { return app.call("preview_report", {{"scanId", scan_id}}); }

  testing::TempDir dir;
  std::filesystem::path db = dir / "tandrel.sqlite";
  testing::FakeApp app{db};
};

std::vector<ReportCase> report_cases() {
  std::vector<ReportCase> cases;
  // Two distinct files (indexes 01 and 02) on one volume give one extra copy: 100 reclaimable, and
  // unique is 200 - 100 = 100.
  cases.push_back({"one volume", "ready", 200,
                   {row("/s/a.jpg", 100, 'a', VOL_A, "01", 10), row("/s/b.jpg", 100, 'a', VOL_A, "02", 20)},
                   {{"extraCopies", 1}, {"duplicateGroups", 1}, {"reclaimableBytes", 100}, {"notLinkableBytes", 0},
                    {"alreadyLinkedBytes", 0}, {"uniqueBytes", 100},
                    {"groups", {group('a', 100, VOL_A, 2, 100, true, false, {"/s/a.jpg", "/s/b.jpg"})}},
                    {"crossVolume", json::array()}}});
  // Copies on different volumes cannot be hard linked. No group is sent; one cross-volume entry
  // lists its volume keys joined as "0000000A, 0000000B", 100 is not linkable, and unique is 200 -
  // 100 = 100.
  cases.push_back({"two volumes", "ready", 200,
                   {row("/s/a.jpg", 100, 'a', VOL_B, "01", 10), row("/t/a.jpg", 100, 'a', VOL_A, "01", 20)},
                   {{"extraCopies", 0}, {"duplicateGroups", 0}, {"reclaimableBytes", 0}, {"notLinkableBytes", 100},
                    {"uniqueBytes", 100}, {"groups", json::array()},
                    {"crossVolume",
                     {group('a', 100, "0000000A, 0000000B", 2, 0, false, false, {"/s/a.jpg", "/t/a.jpg"})}}}});
  // Unique is 1000 - 100 reclaimable - 100 not linkable = 800. Within the group, a.jpg (time 10)
  // comes before b.jpg (time 20).
  cases.push_back({"two on one volume plus one on another", "ready", 1000,
                   {row("/s/b.jpg", 100, 'a', VOL_A, "02", 20), row("/t/c.jpg", 100, 'a', VOL_B, "03", 5),
                    row("/s/a.jpg", 100, 'a', VOL_A, "01", 10)},
                   // Linking leaves one copy on each volume: one of the two cannot be freed.
                   {{"extraCopies", 1}, {"reclaimableBytes", 100}, {"notLinkableBytes", 100}, {"uniqueBytes", 800},
                    {"groups", {group('a', 100, VOL_A, 2, 100, true, false, {"/s/a.jpg", "/s/b.jpg"})}},
                    {"crossVolume",
                     {group('a', 100, "0000000A, 0000000B", 3, 0, false, false, {"/s/b.jpg", "/t/c.jpg", "/s/a.jpg"})}}}});
  // One index on one volume means three names of one file. Nothing is freed, and the two extra
  // names count as 200 already linked. The group is marked alreadyLinked and not linkable.
  cases.push_back({"all already linked", "ready", 300,
                   {row("/s/a.jpg", 100, 'a', VOL_A, "07", 10), row("/s/b.jpg", 100, 'a', VOL_A, "07", 20),
                    row("/s/c.jpg", 100, 'a', VOL_A, "07", 30)},
                   {{"extraCopies", 0}, {"reclaimableBytes", 0}, {"alreadyLinkedBytes", 200}, {"uniqueBytes", 300},
                    {"groups",
                     {group('a', 100, VOL_A, 3, 0, false, true, {"/s/a.jpg", "/s/b.jpg", "/s/c.jpg"})}}}});
  // b already shares a's index 07, so only c (index 08) is freed: 100 reclaimable, and b's 100
  // counts as already linked.
  cases.push_back({"one member linked, one not", "ready", 300,
                   {row("/s/a.jpg", 100, 'a', VOL_A, "07", 10), row("/s/b.jpg", 100, 'a', VOL_A, "07", 20),
                    row("/s/c.jpg", 100, 'a', VOL_A, "08", 30)},
                   {{"extraCopies", 1}, {"reclaimableBytes", 100}, {"alreadyLinkedBytes", 100}, {"uniqueBytes", 200},
                    {"groups",
                     {group('a', 100, VOL_A, 3, 100, true, false, {"/s/a.jpg", "/s/b.jpg", "/s/c.jpg"})}}}});
  // a and d are one file (07) and b and c another (08). Linking both to a frees file 08 once, so
  // 100 reclaimable. d and the second name of 08 give 200 already linked, and unique is 400 - 100
  // = 300.
  cases.push_back({"two names of one file besides the surviving copy free it once", "ready", 400,
                   {row("/s/a.jpg", 100, 'a', VOL_A, "07", 10), row("/s/b.jpg", 100, 'a', VOL_A, "08", 20),
                    row("/s/c.jpg", 100, 'a', VOL_A, "08", 30), row("/s/d.jpg", 100, 'a', VOL_A, "07", 40)},
                   {{"extraCopies", 1}, {"reclaimableBytes", 100}, {"alreadyLinkedBytes", 200}, {"uniqueBytes", 300},
                    {"groups", {group('a', 100, VOL_A, 4, 100, true, false,
                                      {"/s/a.jpg", "/s/b.jpg", "/s/c.jpg", "/s/d.jpg"})}}}});
  // Each volume holds one file under two names. Nothing can be freed, B's file adds 100 not
  // linkable, the second names add 200 already linked, and two groups are counted.
  cases.push_back({"linked names on two volumes: one copy per volume, counted once", "ready", 400,
                   {row("/s/a.jpg", 100, 'a', VOL_A, "01", 10), row("/s/b.jpg", 100, 'a', VOL_A, "01", 20),
                    row("/t/a.jpg", 100, 'a', VOL_B, "05", 10), row("/t/b.jpg", 100, 'a', VOL_B, "05", 20)},
                   {{"extraCopies", 0}, {"duplicateGroups", 2}, {"reclaimableBytes", 0}, {"notLinkableBytes", 100},
                    {"alreadyLinkedBytes", 200}, {"uniqueBytes", 300},
                    {"crossVolume", {group('a', 100, "0000000A, 0000000B", 4, 0, false, false,
                                           {"/s/a.jpg", "/s/b.jpg", "/t/a.jpg", "/t/b.jpg"})}}}});
  // A's two files free 100, B and C each keep a copy that cannot join: 200 not linkable, leaving
  // 400 - 100 - 200 = 100 unique.
  cases.push_back({"three volumes leave two copies that cannot be linked", "ready", 400,
                   {row("/s/a.jpg", 100, 'a', VOL_A, "01", 10), row("/s/b.jpg", 100, 'a', VOL_A, "02", 20),
                    row("/t/a.jpg", 100, 'a', VOL_B, "01", 10), row("/u/a.jpg", 100, 'a', "0000000C", "01", 10)},
                   {{"extraCopies", 1}, {"reclaimableBytes", 100}, {"notLinkableBytes", 200}, {"uniqueBytes", 100}}});
  // Rows with no volume or index are treated as separate files, so linking them frees 100. The
  // copy on a known volume is grouped apart from them and adds 100 not linkable.
  cases.push_back({"unknown identities group under unknown and stay reclaimable", "ready", 300,
                   {row("/s/a.jpg", 100, 'a', std::nullopt, std::nullopt, 10),
                    row("/s/b.jpg", 100, 'a', std::nullopt, std::nullopt, 20),
                    row("/s/c.jpg", 100, 'a', VOL_A, "01", 30)},
                   {{"extraCopies", 1}, {"reclaimableBytes", 100}, {"notLinkableBytes", 100},
                    {"groups", {group('a', 100, "unknown", 2, 100, true, false, {"/s/a.jpg", "/s/b.jpg"})}},
                    {"crossVolume", {group('a', 100, "0000000A, unknown", 3, 0, false, false,
                                           {"/s/a.jpg", "/s/b.jpg", "/s/c.jpg"})}}}});
  // All times are equal, so byte order decides: uppercase 'B' sorts before lowercase 'a', and "a
  // b" before "b". Two copies are freed: 200.
  cases.push_back({"equal times: the byte-smallest path survives", "ready", 300,
                   {row("/s/b.jpg", 100, 'a', VOL_A, "01", 10), row("/s/a b.jpg", 100, 'a', VOL_A, "02", 10),
                    row("/s/B.jpg", 100, 'a', VOL_A, "03", 10)},
                   {{"groups", {group('a', 100, VOL_A, 3, 200, true, false,
                                      {"/s/B.jpg", "/s/a b.jpg", "/s/b.jpg"})}}}});
  // A time of 0 sorts first as the oldest, then 20 and 50, giving z, m, a.
  cases.push_back({"the oldest copy survives, an unknown time first", "ready", 300,
                   {row("/s/a.jpg", 100, 'a', VOL_A, "01", 50), row("/s/z.jpg", 100, 'a', VOL_A, "02", 0),
                    row("/s/m.jpg", 100, 'a', VOL_A, "03", 20)},
                   {{"groups", {group('a', 100, VOL_A, 3, 200, true, false,
                                      {"/s/z.jpg", "/s/m.jpg", "/s/a.jpg"})}}}});
  // c is not marked hashed and d has no hash, so neither joins a's group. a and b differ in
  // content, so all 500 bytes are unique.
  cases.push_back({"no duplicates", "ready", 500,
                   {row("/s/a.jpg", 100, 'a', VOL_A, "01", 10), row("/s/b.jpg", 100, 'b', VOL_A, "02", 10),
                    FileRowSpec{"/s/c.jpg", 100, hash_of('a'), VOL_A, "03", 10, false},   // not hashed
                    FileRowSpec{"/s/d.jpg", 100, std::nullopt, VOL_A, "04", 10, true}},  // no hash
                   {{"extraCopies", 0}, {"duplicateGroups", 0}, {"reclaimableBytes", 0}, {"notLinkableBytes", 0},
                    {"alreadyLinkedBytes", 0}, {"uniqueBytes", 500}, {"groups", json::array()},
                    {"crossVolume", json::array()}}});
  // The failed scan's rows are still grouped. Unique stays 0 rather than going below zero when the
  // scanned total (0) is smaller than the 100 reclaimable.
  cases.push_back({"a failed scan is reported with its rows so far", "failed", 0,
                   {row("/s/a.jpg", 100, 'a', VOL_A, "01", 10), row("/s/b.jpg", 100, 'a', VOL_A, "02", 20)},
                   {{"status", "failed"}, {"bytesScanned", 0}, {"reclaimableBytes", 100}, {"uniqueBytes", 0},
                    {"groups", {group('a', 100, VOL_A, 2, 100, true, false, {"/s/a.jpg", "/s/b.jpg"})}}}});
  return cases;
}

// Each case gets its own scan id in one shared database, and the report reads rows by scan id, so
// earlier cases do not leak into later ones.
TEST_F(PreviewReportTest, RowSetsGiveTheirGroupsEntriesAndTotals) {
  std::int64_t id = 0;
  for (const auto& c : report_cases()) {
    SCOPED_TRACE(c.name);
    ++id;
    testing::insert_scan(db, {.id = id, .status = c.status, .bytes_scanned = c.bytes_scanned});
    for (const auto& r : c.rows) testing::insert_file(db, id, r);
    const auto answer = report(id);
    ASSERT_TRUE(answer.ok) << answer.json;
    const auto got = json::parse(answer.json);
    for (const auto& [key, value] : c.expected.items()) EXPECT_EQ(got[key], value) << key;
  }
}

// Over varied row sets the report promises what the link run frees, once per file: its
// reclaimable bytes and extra copies are the distinct files among the planned targets that are
// not already linked; and every scanned byte is in one donut part, the unique part holding one
// copy of each content plus the names of files counted already.
TEST_F(PreviewReportTest, TheFiguresCountFilesOnceAndAddUpToTheBytesScanned) {
  // A fixed seed replays the same row sets on every run, so a failure can be reproduced.
  std::mt19937 random(20240601);
  const std::optional<std::string> volumes[] = {VOL_A, VOL_B, std::nullopt};
  const std::optional<std::string> indexes[] = {"01", "02", "03", std::nullopt};
  for (std::int64_t scan = 1; scan <= 20; ++scan) {
    std::vector<FileRowSpec> specs;
    std::int64_t bytes_scanned = 0;
    // Sixteen rows per scan. Size follows the hash (a=100, b=200, c=300), so equal content has
    // equal size. Volume, index and time are drawn from small sets so that shared indexes, unknown
    // identities and time ties all occur often.
    for (int i = 0; i < 16; ++i) {
      const char hash = "abc"[random() % 3];
      specs.push_back(row("/s/" + std::to_string(i), 100 * (hash - 'a' + 1), hash, volumes[random() % 3],
                          indexes[random() % 4], static_cast<std::int64_t>(random() % 3)));
      bytes_scanned += specs.back().size;
    }
    testing::insert_scan(db, {.id = scan, .status = "ready", .bytes_scanned = bytes_scanned});
    for (const auto& spec : specs) testing::insert_file(db, scan, spec);
    auto store = open_store(db);
    ASSERT_TRUE(store);
    // Rows are read back through hashed_files, so the plan is built from the same rows the report
    // uses.
    const auto rows = hashed_files(*store, scan);
    ASSERT_TRUE(rows);

    std::map<std::string, const FileRow*> by_path;
    std::map<std::string, std::uint64_t> content_sizes;
    for (const FileRow& r : *rows) {
      by_path[r.path] = &r;
      content_sizes[*r.blake3] = static_cast<std::uint64_t>(r.size);
    }
    std::set<std::string> freed_files;  // hash, volume and index; a target without an index by its path
    std::uint64_t promised = 0;
    // Each planned link that is not already done frees its target. A file with several names is
    // counted once by its key. A target with no index is keyed by its path, so unknown identities
    // count separately.
    for (const LinkOp& op : plan_links(*rows)) {
      if (op.already_linked) continue;
      const FileRow& target = *by_path.at(op.target_path);
      const std::string file = op.group_hash + "|" + target.volume_key.value_or("-") + "|" +
                               target.file_index.value_or("path " + target.path);
      if (freed_files.insert(file).second) promised += static_cast<std::uint64_t>(op.size);
    }
    std::uint64_t one_copy_each = 0;
    // The sum of one size per distinct hash, the bytes that must remain after linking.
    for (const auto& [hash, size] : content_sizes) one_copy_each += size;

    const auto report = preview_report(db, scan);
    ASSERT_TRUE(report) << format_core_error(report.error());
    SCOPED_TRACE("scan " + std::to_string(scan));
    EXPECT_EQ(report->reclaimable_bytes, promised);
    EXPECT_EQ(report->extra_copies, freed_files.size());
    // Every scanned byte must fall into exactly one of the three parts.
    EXPECT_EQ(report->unique_bytes + report->reclaimable_bytes + report->not_linkable_bytes,
              static_cast<std::uint64_t>(bytes_scanned));
    // The unique part less the names already linked must equal one copy of each content.
    EXPECT_EQ(report->unique_bytes - report->already_linked_bytes, one_copy_each);
  }
}

TEST_F(PreviewReportTest, OnlyTheLargestGroupsAreSentButTotalsCountAll) {
  testing::insert_scan(db, {.id = 1, .bytes_scanned = 100000});
  // Eleven groups of two copies with sizes 10 to 110; two ties on reclaimable bytes (120): three
  // copies of 60 and two of 120, the larger size first; the smallest group (10) is not sent.
  const std::string digits = "0123456789abcdef";
  // For i from 1 to 11, /x/i and /y/i are distinct files (indexes 1 and 2) of size 10*i, each
  // group freeing 10*i. digits[10] and digits[11] give 'a' and 'b', so none clash with the 'c' and
  // 'd' groups below.
  for (int i = 1; i <= 11; ++i) {
    for (const char* copy : {"/x/", "/y/"}) {
      testing::insert_file(db, 1, row(copy + std::to_string(i), 10 * i, digits[static_cast<std::size_t>(i)], VOL_A,
                                      std::string(copy) == "/x/" ? "1" : "2", i));
    }
  }
  // Each copy's path doubles as its index, making three distinct files: two of them, 120 bytes,
  // can be freed.
  for (const char* copy : {"/x/t", "/y/t", "/z/t"}) testing::insert_file(db, 1, row(copy, 60, 'c', VOL_B, copy, 1));
  for (const char* copy : {"/x/u", "/y/u"}) testing::insert_file(db, 1, row(copy, 120, 'd', VOL_B, copy, 1));
  const auto answer = report(1);
  ASSERT_TRUE(answer.ok) << answer.json;
  const auto got = json::parse(answer.json);
  // 11 small groups plus the 'c' and 'd' groups give 13. Extra copies are 11 + 2 + 1, and
  // reclaimable is 10+20+...+110 = 660, plus 120 and 120.
  EXPECT_EQ(got["duplicateGroups"], 13);
  EXPECT_EQ(got["extraCopies"], 11 + 2 + 1);
  EXPECT_EQ(got["reclaimableBytes"], 660 + 120 + 120);
  ASSERT_EQ(got["groups"].size(), MAX_REPORT_GROUPS);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> order;
  // The expected order is reclaimable bytes descending, ties by size descending. Twelve entries
  // are sent, so the 10-byte group is the one left out.
  for (const auto& g : got["groups"]) order.emplace_back(g["reclaimableBytes"], g["size"]);
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> expected = {
      {120, 120}, {120, 60}, {110, 110}, {100, 100}, {90, 90}, {80, 80},
      {70, 70},   {60, 60},  {50, 50},   {40, 40},   {30, 30}, {20, 20}};
  EXPECT_EQ(order, expected);
}

// Only a ready scan moves to previewed, and the second call shows it stays so. done and linking
// are reported and stored unchanged.
TEST_F(PreviewReportTest, ReadyBecomesPreviewedAndNothingElseChanges) {
  testing::insert_scan(db, {.id = 1, .status = "ready"});
  testing::insert_scan(db, {.id = 2, .status = "done"});
  testing::insert_scan(db, {.id = 3, .status = "linking"});
  EXPECT_EQ(json::parse(report(1).json)["status"], "previewed");
  EXPECT_EQ(json::parse(report(1).json)["status"], "previewed");
  EXPECT_EQ(json::parse(report(2).json)["status"], "done");
  EXPECT_EQ(json::parse(report(3).json)["status"], "linking");
  EXPECT_EQ(query(db, "SELECT id, status FROM scans ORDER BY id"),
            (std::vector<std::vector<std::string>>{{"1", "previewed"}, {"2", "done"}, {"3", "linking"}}));
}

TEST_F(PreviewReportTest, AnswersEveryFieldInOrderWithCountersErrorsAndTheProductLink) {
  // No file rows are inserted, so uniqueBytes equals the full 900 scanned.
  testing::insert_scan(db, {.id = 4, .files_scanned = 7, .files_hashed = 5, .files_skipped = 3, .bytes_scanned = 900,
                            .root_path = "/w/xwechat_files"});
  testing::exec(db, "INSERT INTO scan_errors (scan_id, path, message) VALUES (4, '/w/x/a.jpg', 'locked'), "
                    "(4, '/w/x/b', 'IO error for operation on /w/x/b: gone')");
  const auto answer = report(4);
  ASSERT_TRUE(answer.ok) << answer.json;
  const auto got = nlohmann::ordered_json::parse(answer.json);
  std::vector<std::string> keys;
  for (const auto& [key, value] : got.items()) keys.push_back(key);
  // Compared as a vector, so a moved key fails as well as a missing one.
  EXPECT_EQ(keys, (std::vector<std::string>{"scanId", "rootPath", "status", "filesScanned", "filesHashed",
                                            "filesSkipped", "bytesScanned", "extraCopies", "duplicateGroups",
                                            "reclaimableBytes", "notLinkableBytes", "alreadyLinkedBytes",
                                            "uniqueBytes", "groups", "crossVolume", "errors", "productUrl",
                                            "qrSvg"}));
  EXPECT_EQ(got["scanId"], 4);
  EXPECT_EQ(got["rootPath"], "/w/xwechat_files");
  EXPECT_EQ(got["filesScanned"], 7);
  EXPECT_EQ(got["filesHashed"], 5);
  EXPECT_EQ(got["filesSkipped"], 3);
  EXPECT_EQ(got["bytesScanned"], 900);
  EXPECT_EQ(got["uniqueBytes"], 900);
  // Each stored error reaches the page as "path: message".
  EXPECT_EQ(got["errors"], json::parse(R"(["/w/x/a.jpg: locked","/w/x/b: IO error for operation on /w/x/b: gone"])"));
  EXPECT_EQ(got["productUrl"], "https://tandrel.corvale.example");
  EXPECT_EQ(got["qrSvg"], product_qr_svg().value());

  // Two distinct files with one hash are added so that a group exists and its key order can be
  // checked.
  testing::insert_file(db, 4, row("/w/a", 1, 'a', VOL_A, "1", 1));
  testing::insert_file(db, 4, row("/w/b", 1, 'a', VOL_A, "2", 1));
  const auto with_group = nlohmann::ordered_json::parse(report(4).json);
  keys.clear();
  for (const auto& [key, value] : with_group["groups"][0].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"blake3", "size", "volumeKey", "copies", "reclaimableBytes", "linkable",
                                            "alreadyLinked", "canonicalPath", "paths"}));
}

TEST_F(PreviewReportTest, UnknownAndRunningScansAreRefused) {
  // An unknown id fails in the query itself, so the page gets SQLite's "no rows" text with the
  // generic code.
  auto answer = report(99);
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.json, R"({"code":"generic","message":"Query returned no rows"})");

  // A running scan is refused with needPreview even though it has rows, and its status is not
  // touched.
  testing::insert_scan(db, {.id = 5, .status = "running"});
  testing::insert_file(db, 5, row("/w/a", 1, 'a', VOL_A, "1", 1));
  answer = report(5);
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.json, R"({"code":"needPreview","message":"scan is still running; preview is not ready"})");
  EXPECT_EQ(query(db, "SELECT status FROM scans WHERE id = 5"), (std::vector<std::vector<std::string>>{{"running"}}));
}

TEST_F(PreviewReportTest, ScanIdMustBeASigned64BitInteger) {
  testing::insert_scan(db, {.id = 1, .status = "ready"});
  // Each form must be rejected before the body runs: a string, fractions, integral floats (1.0,
  // 1e0), 2^63 just past the int64 range, null, the wrong key case, a missing key and an array.
  for (const char* args : {R"({"scanId":"1"})", R"({"scanId":1.5})", R"({"scanId":1.0})", R"({"scanId":1e0})",
                           R"({"scanId":9223372036854775808})", R"({"scanId":null})", R"({"scanid":1})", "{}",
                           "[1]"}) {
    SCOPED_TRACE(args);
    const auto answer = dispatch_command(app.handle, "preview_report", args);
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->ok);
    const auto rejection = json::parse(answer->json);
    // A rejected argument answers with a bare JSON string rather than a {code, message} object.
    ASSERT_TRUE(rejection.is_string()) << answer->json;
    EXPECT_TRUE(rejection.get<std::string>().starts_with("invalid args `scanId` for command `preview_report`: "))
        << rejection;
  }
  EXPECT_EQ(query(db, "SELECT status FROM scans WHERE id = 1"), (std::vector<std::vector<std::string>>{{"ready"}}))
      << "the body never ran";

  // The largest int64 is accepted and the extra key is ignored. Like the negative id, it reaches
  // the body and finds no rows.
  const auto extreme = dispatch_command(app.handle, "preview_report", R"({"scanId":9223372036854775807,"x":1})");
  ASSERT_TRUE(extreme);
  EXPECT_EQ(extreme->json, R"({"code":"generic","message":"Query returned no rows"})");
  const auto negative = dispatch_command(app.handle, "preview_report", R"({"scanId":-3})");
  ASSERT_TRUE(negative);
  EXPECT_EQ(negative->json, R"({"code":"generic","message":"Query returned no rows"})");
}

TEST_F(PreviewReportTest, AFailedPreviewedUpdateStillAnswersTheReport) {
  testing::insert_scan(db, {.id = 1, .status = "ready", .bytes_scanned = 200});
  testing::insert_file(db, 1, row("/s/a.jpg", 100, 'a', VOL_A, "01", 10));
  testing::insert_file(db, 1, row("/s/b.jpg", 100, 'a', VOL_A, "02", 20));
  // The trigger makes the status update fail.
  testing::exec(db, "CREATE TRIGGER keep_ready BEFORE UPDATE ON scans WHEN NEW.status = 'previewed' "
                    "BEGIN SELECT RAISE(ABORT, 'read only'); END");
  const auto answer = report(1);
  ASSERT_TRUE(answer.ok) << answer.json;
  const auto got = json::parse(answer.json);
  // The report is still answered from the rows, with the status as stored.
  EXPECT_EQ(got["status"], "ready");
  EXPECT_EQ(got["reclaimableBytes"], 100);
  EXPECT_EQ(query(db, "SELECT status FROM scans WHERE id = 1"), (std::vector<std::vector<std::string>>{{"ready"}}));
}

TEST_F(PreviewReportTest, AnAddressTooLongForACodeStillSendsTheAddress) {
  testing::insert_scan(db, {.id = 1});
  // A URL of 3008 characters. The test expects no QR code for it, and the address is still sent in
  // full.
  const std::string long_url = "https://" + std::string(3000, 'q');
  const auto report = preview_report(db, 1, long_url);
  ASSERT_TRUE(report) << format_core_error(report.error());
  EXPECT_EQ(report->product_url, long_url);
  EXPECT_EQ(report->qr_svg, "");
}

}  // namespace
}  // namespace tandrel
