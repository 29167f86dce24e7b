// The records as written hold the fields of page_records.json, in its order and of its types:
// the one list that ui/src/types.ts is held to as well (ui/src/types.test.ts), so a field added,
// dropped, renamed or moved on one side only fails a test.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tandrel/page_contract.hpp"
#include "tandrel/simple_commands.hpp"
#include "test_support.hpp"

namespace tandrel {
namespace {

using nlohmann::ordered_json;

// Loads page_records.json as ordered_json so the listed field order survives parsing. Every record
// name verified, directly or as a nested type, goes into checked, so the final test can find a
// listed record that nothing writes.
class RecordFieldsTest : public ::testing::Test {
 protected:
  // Record name -> {field -> TypeScript type}, fields in declared order.
  const ordered_json records = ordered_json::parse(testing::read_file(TANDREL_PAGE_RECORDS));
  std::set<std::string> checked;

  // A failed ASSERT here returns only from this helper, so the caller goes on to the next record.
  // `where` builds a dotted path such as "PreviewReport.groups[0].size" for the failure message.
  void expect_record(const std::string& name, const ordered_json& value, const std::string& where) {
    ASSERT_TRUE(records.contains(name)) << where << ": " << name << " is not in page_records.json";
    ASSERT_TRUE(value.is_object()) << where << ": " << value.dump();
    checked.insert(name);
    const ordered_json& fields = records.at(name);
    std::vector<std::string> listed, written;
    for (const auto& [field, type] : fields.items()) listed.push_back(field);
    for (const auto& [field, v] : value.items()) written.push_back(field);
    // Comparing whole name vectors catches a field that was added, dropped, renamed or moved in
    // one check. The type loop then skips absent fields, because they are already reported.
    EXPECT_EQ(written, listed) << where;
    for (const auto& [field, type] : fields.items()) {
      if (value.contains(field)) expect_type(type.get<std::string>(), value.at(field), where + "." + field);
    }
  }

  // Resolves a TypeScript type in three steps: a "[]" suffix checks each element, a type that
  // names another record checks that record, and anything else must be in the fixed table.
  void expect_type(const std::string& type, const ordered_json& value, const std::string& where) {
    // One "[]" is stripped per level. For example, "string[]" holding ["a","b"] checks "a" at
    // where[0] and "b" at where[1] as "string".
    if (type.ends_with("[]")) {
      ASSERT_TRUE(value.is_array()) << where << ": " << value.dump();
      for (std::size_t i = 0; i < value.size(); ++i) {
        expect_type(type.substr(0, type.size() - 2), value[i], where + "[" + std::to_string(i) + "]");
      }
      return;
    }
    // Checking a nested record also marks it in checked, which is how records that appear only
    // inside others count as written.
    if (records.contains(type)) return expect_record(type, value, where);
    const auto is_string = [](const ordered_json& v) { return v.is_string(); };
    // Built once for all calls. "number" demands an integer, so a float fails. The unions with
    // string accept only strings. "Locale" accepts exactly two values, and "Catalog" must be an
    // object whose values are all strings.
    static const std::map<std::string, std::function<bool(const ordered_json&)>> kinds = {
        {"string", is_string},
        {"StorageKind | string", is_string},
        {"ScanPhase | string", is_string},
        {"number", [](const ordered_json& v) { return v.is_number_integer(); }},
        {"boolean", [](const ordered_json& v) { return v.is_boolean(); }},
        {"string | null", [](const ordered_json& v) { return v.is_string() || v.is_null(); }},
        {"Locale", [](const ordered_json& v) { return v == "zh-CN" || v == "en-US"; }},
        {"Catalog",
         [](const ordered_json& v) {
           return v.is_object() && std::all_of(v.begin(), v.end(), [](const ordered_json& t) { return t.is_string(); });
         }},
    };
    const auto kind = kinds.find(type);
    // A type with no entry fails rather than passing silently, so a new type in page_records.json
    // needs a check added here.
    ASSERT_NE(kind, kinds.end()) << where << ": no check for the type " << type;
    EXPECT_TRUE(kind->second(value)) << where << " is not " << type << ": " << value.dump();
  }
};

// Each record as the command layer writes it, with every list holding an entry so that nested
// records are checked too.
std::vector<std::pair<std::string, std::string>> written_records() {
  // Every list gets one entry, and groups and crossVolume reuse this group, so nested record types
  // are reached and checked too.
  DuplicateGroup group;
  group.blake3 = std::string(64, 'a');
  group.size = 10;
  group.volume_key = "0000ABCD";
  group.copies = 2;
  group.reclaimable_bytes = 10;
  group.linkable = true;
  group.canonical_path = "/w/a.jpg";
  group.paths = {"/w/a.jpg", "/w/b.jpg"};

  PreviewReport report;
  report.scan_id = 3;
  report.root_path = "/w";
  report.status = "previewed";
  report.groups = {group};
  report.cross_volume = {group};
  report.errors = {"/w/c.jpg: locked"};
  report.product_url = "https://example.test";

  LinkSummary summary;
  summary.scan_id = 3;
  summary.errors = {"/w/b.jpg: file changed since scan: /w/b.jpg"};

  DetectResult detected;
  detected.forests = {Forest{"/home/a/WeChat Files", StorageKind::classic, 1, {"/home/a/WeChat Files/wxid_a/FileStorage/File"}}};
  detected.platform = "linux";

  ResolvedFolder folder;
  folder.input = "/home/a/WeChat Files";
  folder.kind = StorageKind::classic;
  folder.scan_roots = {"/home/a/WeChat Files/wxid_a/FileStorage/File"};
  folder.warnings = {"none really"};

  ScanProgress running;
  running.scan_id = 3;
  running.current_path = "/w/a.jpg";
  // The copy differs only in phase and error, so ScanProgress is checked once with error null and
  // once as a string, covering both sides of "string | null".
  ScanProgress failed = running;
  failed.phase = ScanPhase::failed;
  failed.error = "path not found: /w";

  // CommandError goes through to_command_error and serialize_command_error, the same path a
  // failing command takes to the page.
  return {
      {"CommandError", serialize_command_error(to_command_error(error_kind::Busy{}))},
      {"BootstrapInfo", record_json(bootstrap())},
      {"DetectResult", record_json(detected)},
      {"ResolvedFolder", record_json(folder)},
      {"ScanProgress", record_json(running)},
      {"ScanProgress", record_json(failed)},
      {"PreviewReport", record_json(report)},
      {"LinkSummary", record_json(summary)},
  };
}

// After each written record is checked, the names reached must equal every name in the file. A
// record listed but never written, directly or nested, fails here.
TEST_F(RecordFieldsTest, EveryRecordIsWrittenWithTheListedFieldsInOrder) {
  for (const auto& [name, json] : written_records()) {
    SCOPED_TRACE(name);
    expect_record(name, ordered_json::parse(json), name);
  }
  std::set<std::string> listed;
  for (const auto& [name, fields] : records.items()) listed.insert(name);
  EXPECT_EQ(checked, listed) << "every listed record is written by the native side";
}

}  // namespace
}  // namespace tandrel
