/*
 * Tests for the link planner: `plan_links` groups rows by hash and volume, keeps one surviving
 * copy per group and plans a link for every other member. A table of cases fixes the expected plan
 * exactly, including its order, and a second test replays the same rows in other orders to show
 * the plan depends only on their contents. `duplicate_groups`, the grouping behind the plan, and
 * `is_already_linked`, which marks members sharing the survivor's file, are checked on their own.
 */
#include "tandrel/planner.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace tandrel {

// Readable failure output.
void PrintTo(const LinkOp& o, std::ostream* out) {
  *out << "{" << o.group_hash.substr(0, 4) << ", " << o.canonical_path << " <- " << o.target_path << ", " << o.size
       << (o.already_linked ? ", linked" : "") << "}";
}

namespace {

using Opt = std::optional<std::string>;

// Hashes of one repeated letter, 64 long, so H1 sorts before H2 byte by byte.
const Opt H1 = std::string(64, 'a');
const Opt H2 = std::string(64, 'b');
const Opt VOL_A = "0000ABCD";
const Opt VOL_B = "1234FFFF";
// Stands for an absent hash, volume or file index.
const Opt NONE = std::nullopt;

// Ids come from a static counter, so every row in the process gets a distinct id in call order;
// the default size of 100 matches `op`'s, so most cases leave both out.
FileRow row(std::string path, Opt hash, Opt volume, Opt index, std::int64_t mtime, std::int64_t size = 100) {
  static std::int64_t next_id = 1;
  return FileRow{next_id++, std::move(path), size, std::move(hash), std::move(volume), std::move(index), mtime};
}

// Dereferences `hash` unchecked, so it must be given H1 or H2, never NONE.
LinkOp op(const Opt& hash, std::string canonical, std::string target, std::int64_t size = 100, bool linked = false) {
  return LinkOp{*hash, std::move(canonical), std::move(target), size, linked};
}

// One named plan: input rows and the exact expected operations in final order.
struct PlanCase {
  const char* name;
  std::vector<FileRow> rows;
  std::vector<LinkOp> expected;
};

// Built once as a function-local static, so both plan tests share the same rows and ids. Worked
// case "oldest survives": times 300, 100 and 200 make "/m/c" canonical, and its targets come out
// as "/m/a" then "/m/b" with their own sizes, 7 and 9.
const std::vector<PlanCase>& plan_cases() {
  static const std::vector<PlanCase> cases = {
      {"empty input", {}, {}},
      {"every hash once per volume",
       {row("/a", H1, VOL_A, "1", 5), row("/b", H2, VOL_A, "2", 5), row("/c", H1, VOL_B, "3", 5)},
       {}},
      {"rows without a hash are ignored although their size matches",
       {row("/x/1", NONE, VOL_A, "1", 1), row("/x/2", NONE, VOL_A, "2", 1), row("/x/3", H1, VOL_A, "3", 1)},
       {}},
      {"oldest survives; targets follow byte order, not time order",
       {row("/m/a", H1, VOL_A, "1", 300, 7), row("/m/c", H1, VOL_A, "2", 100, 8), row("/m/b", H1, VOL_A, "3", 200, 9)},
       {op(H1, "/m/c", "/m/a", 7), op(H1, "/m/c", "/m/b", 9)}},
      {"equal times: the smaller path by bytes survives (upper case before lower)",
       {row("/d/b", H1, VOL_A, "1", 50), row("/d/B", H1, VOL_A, "2", 50)},
       {op(H1, "/d/B", "/d/b")}},
      {"equal times: a blank sorts before the separator",
       {row("/a/x", H1, VOL_A, "1", 50), row("/a b/x", H1, VOL_A, "2", 50)},
       {op(H1, "/a b/x", "/a/x")}},
      {"equal times: a leading part sorts first",
       {row("/p/ab", H1, VOL_A, "1", 50), row("/p/a", H1, VOL_A, "2", 50)},
       {op(H1, "/p/a", "/p/ab")}},
      {"non-ASCII bytes sort after ASCII ones",
       {row("/p/\xC3\xA9", H1, VOL_A, "1", 50), row("/p/z", H1, VOL_A, "2", 50)},
       {op(H1, "/p/z", "/p/\xC3\xA9")}},
      {"times compare as signed numbers; an unknown time of 0 survives",
       {row("/t/late", H1, VOL_A, "1", 1700000000), row("/t/zero", H1, VOL_A, "2", 0),
        row("/t/neg", H2, VOL_A, "3", 10), row("/t/zz", H2, VOL_A, "4", -5)},
       {op(H1, "/t/zero", "/t/late"), op(H2, "/t/zz", "/t/neg")}},
      {"equal hashes on two volumes form two groups",
       {row("/v/a1", H1, VOL_A, "1", 1), row("/v/b1", H1, VOL_B, "2", 2), row("/v/a2", H1, VOL_A, "3", 3),
        row("/v/b2", H1, VOL_B, "4", 4)},
       {op(H1, "/v/a1", "/v/a2"), op(H1, "/v/b1", "/v/b2")}},
      {"absent volume keys group together under unknown, apart from present keys",
       {row("/u/1", H1, NONE, NONE, 1), row("/u/2", H1, NONE, NONE, 2), row("/u/3", H1, VOL_A, "9", 3)},
       {op(H1, "/u/1", "/u/2")}},
      {"equal file indexes are already linked; other members are not",
       {row("/l/canon", H1, VOL_A, "00000000000000AA", 1), row("/l/link", H1, VOL_A, "00000000000000AA", 2),
        row("/l/copy", H1, VOL_A, "00000000000000BB", 3), row("/l/noidx", H1, VOL_A, NONE, 4)},
       {op(H1, "/l/canon", "/l/copy"), op(H1, "/l/canon", "/l/link", 100, true), op(H1, "/l/canon", "/l/noidx")}},
      {"absent file indexes are never already linked",
       {row("/n/a", H1, NONE, NONE, 1), row("/n/b", H1, NONE, NONE, 1)},
       {op(H1, "/n/a", "/n/b")}},
      {"the size is the target's",
       {row("/s/a", H1, VOL_A, "1", 1, 11), row("/s/b", H1, VOL_A, "2", 2, 22)},
       {op(H1, "/s/a", "/s/b", 22)}},
      {"final order: groups by canonical path, targets by path",
       {row("/z/canon", H1, VOL_A, "1", 1), row("/a/t2", H2, VOL_A, "2", 9), row("/b/t1", H1, VOL_A, "3", 5),
        row("/m/canon", H2, VOL_A, "4", 1), row("/a/t1", H2, VOL_A, "5", 9), row("/a/t9", H1, VOL_A, "6", 5)},
       {op(H2, "/m/canon", "/a/t1"), op(H2, "/m/canon", "/a/t2"), op(H1, "/z/canon", "/a/t9"),
        op(H1, "/z/canon", "/b/t1")}},
      {"final order: the canonical path decides before the target path",
       {row("/b/c2", H1, VOL_A, "1", 1), row("/c/t", H1, VOL_A, "2", 2), row("/a/c1", H2, VOL_A, "3", 1),
        row("/z/t", H2, VOL_A, "4", 2)},
       {op(H2, "/a/c1", "/z/t"), op(H1, "/b/c2", "/c/t")}},
  };
  return cases;
}

// SCOPED_TRACE names the failing case in each mismatch.
TEST(PlanLinks, TableOfCases) {
  for (const PlanCase& c : plan_cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plan_links(c.rows), c.expected);
  }
}

// Two more orders per case: reversed, then rotated by half. Four rows a b c d reverse to d c b a
// and rotate to b a d c. With no rows the rotation moves nothing.
TEST(PlanLinks, InputOrderDoesNotChangeThePlan) {
  for (const PlanCase& c : plan_cases()) {
    SCOPED_TRACE(c.name);
    std::vector<FileRow> rows = c.rows;
    std::reverse(rows.begin(), rows.end());
    EXPECT_EQ(plan_links(rows), c.expected);
    std::rotate(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(rows.size() / 2), rows.end());
    EXPECT_EQ(plan_links(rows), c.expected);
  }
}

// The grouping that both the plan and the preview report are made from.
TEST(DuplicateGroups, ByHashThenVolumeWithTheSurvivingCopyFirst) {
  // The H2 pair on VOL_A has times 9 and 1, so "/x/old" leads. The H1 pair on VOL_B ties at 5, so
  // "/y/a" leads by bytes. The unhashed rows share a volume but must form no group.
  const std::vector<FileRow> rows = {
      row("/x/new", H2, VOL_A, "1", 9),  row("/x/old", H2, VOL_A, "2", 1),  row("/y/b", H1, VOL_B, "3", 5),
      row("/y/a", H1, VOL_B, "4", 5),    row("/y/c", H1, VOL_A, "5", 1),    row("/u/2", H1, NONE, NONE, 2),
      row("/u/1", H1, NONE, NONE, 2),    row("/n/1", NONE, VOL_A, "6", 1),  row("/n/2", NONE, VOL_A, "7", 1),
  };
  // One line per group: the hash's first letter, the volume, the members in order.
  std::vector<std::string> seen;
  for (const FileGroup& group : duplicate_groups(rows)) {
    // A group whose volume is absent shows as "unknown", as the expected lines require.
    std::string line = std::string(group.hash.substr(0, 1)) + " " + std::string(group.volume);
    for (const FileRow* member : group.members) line += " " + member->path;
    seen.push_back(std::move(line));
  }
  // "/y/c" is alone on its volume and the unhashed rows form no group.
  EXPECT_EQ(seen, (std::vector<std::string>{"a 1234FFFF /y/a /y/b", "a unknown /u/1 /u/2", "b 0000ABCD /x/old /x/new"}));
}

// The cases require linking only when both file indexes are present and equal and both volumes
// match. Two absent volumes count as matching; an absent index never links.
TEST(IsAlreadyLinked, EqualFileIndexesOnEqualVolumesOnly) {
  struct Case {
    Opt member_volume, member_index, canonical_volume, canonical_index;
    bool linked;
  };
  const Case cases[] = {
      {VOL_A, "01", VOL_A, "01", true},     {VOL_A, "01", VOL_A, "02", false},  {VOL_A, "01", VOL_B, "01", false},
      {NONE, "01", NONE, "01", true},       {NONE, "01", VOL_A, "01", false},   {VOL_A, NONE, VOL_A, NONE, false},
      {VOL_A, "01", VOL_A, NONE, false},    {NONE, NONE, NONE, NONE, false},
  };
  for (const Case& c : cases) {
    const FileRow member = row("/m", H1, c.member_volume, c.member_index, 0);
    const FileRow canonical = row("/c", H1, c.canonical_volume, c.canonical_index, 0);
    // Absent values print as "-" in the failure message.
    EXPECT_EQ(is_already_linked(member, canonical), c.linked)
        << c.member_volume.value_or("-") << "/" << c.member_index.value_or("-") << " against "
        << c.canonical_volume.value_or("-") << "/" << c.canonical_index.value_or("-");
  }
}

}  // namespace
}  // namespace tandrel
