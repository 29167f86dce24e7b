// The page contract: the records' JSON as the page reads it, and the texts of the engine's enums.
#include "tandrel/page_contract.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace tandrel {
namespace {

TEST(ScanProgressJson, FieldsInDeclaredOrder) {
  ScanProgress record;
  record.scan_id = -7;
  record.phase = ScanPhase::hashing;
  record.files_scanned = 1;
  record.files_hashed = 2;
  record.files_skipped = 3;
  record.bytes_scanned = std::numeric_limits<std::uint64_t>::max();
  record.extra_copies = 5;
  record.reclaimable_bytes = 6;
  record.current_path = "/w/a \"b\"\\c\xE5\xBE\xAE";
  EXPECT_EQ(record_json(record),
            "{\"scanId\":-7,\"phase\":\"hashing\",\"filesScanned\":1,\"filesHashed\":2,\"filesSkipped\":3,"
            "\"bytesScanned\":18446744073709551615,\"extraCopies\":5,\"reclaimableBytes\":6,"
            "\"currentPath\":\"/w/a \\\"b\\\"\\\\c\xE5\xBE\xAE\",\"error\":null}");

  ScanProgress failed;
  failed.scan_id = 42;
  failed.phase = ScanPhase::failed;
  failed.error = "path not found: /nowhere";
  EXPECT_EQ(record_json(failed),
            "{\"scanId\":42,\"phase\":\"failed\",\"filesScanned\":0,\"filesHashed\":0,\"filesSkipped\":0,"
            "\"bytesScanned\":0,\"extraCopies\":0,\"reclaimableBytes\":0,\"currentPath\":\"\","
            "\"error\":\"path not found: /nowhere\"}");
}

TEST(ScanPhaseText, EveryPhase) {
  const std::vector<std::pair<ScanPhase, std::string_view>> cases = {{ScanPhase::walking, "walking"},
                                                                      {ScanPhase::hashing, "hashing"},
                                                                      {ScanPhase::summarizing, "summarizing"},
                                                                      {ScanPhase::done, "done"},
                                                                      {ScanPhase::failed, "failed"}};
  for (const auto& [phase, text] : cases) EXPECT_EQ(scan_phase_text(phase), text);
}

TEST(StorageKindText, EveryKind) {
  EXPECT_EQ(storage_kind_text(StorageKind::classic), "classic");
  EXPECT_EQ(storage_kind_text(StorageKind::weixin4), "weixin4");
  EXPECT_EQ(storage_kind_text(StorageKind::mixed), "mixed");
  EXPECT_EQ(storage_kind_text(StorageKind::storage), "storage");
}

}  // namespace
}  // namespace tandrel
