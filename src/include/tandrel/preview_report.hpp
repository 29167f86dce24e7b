// The report the user reads before anything on disk changes: duplicate groups per volume, the
// copies that lie on different volumes, byte totals and the scan's counters. Computed afresh from
// the database on every call; its only write turns a "ready" scan into "previewed".
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tandrel/errors.hpp"
#include "tandrel/page_contract.hpp"
#include "tandrel/product.hpp"
#include "tandrel/store.hpp"

namespace tandrel {

// Groups sent in a report; the totals count all of them.
inline constexpr std::size_t MAX_REPORT_GROUPS = 12;

// Report order: reclaimable bytes descending, then size descending. Stable.
void sort_report_groups(std::vector<DuplicateGroup>& groups);

// "needPreview" for a running scan; "Query returned no rows" for an unknown one.
Result<PreviewReport> preview_report(const std::filesystem::path& db_path, std::int64_t scan_id,
                                     std::string_view product_url = PRODUCT_URL);

}  // namespace tandrel
