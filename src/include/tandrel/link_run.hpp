// The confirmed link run: every planned copy that is not yet a hard link of its group's surviving
// copy becomes one, and each planned operation is recorded in `link_ops`.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tandrel/app_state.hpp"
#include "tandrel/errors.hpp"
#include "tandrel/page_contract.hpp"
#include "tandrel/product.hpp"

namespace tandrel {

// The start of the message of an operation left alone because a file no longer matches its
// scanned row; the path of that file follows.
inline constexpr std::string_view FILE_CHANGED_PREFIX = "file changed since scan: ";

// A surviving copy at least this large is read on a second thread while its first copy is read;
// below it, waking that thread costs more than it saves.
inline constexpr std::int64_t READ_BESIDE_BYTES = 256 << 10;

// Holds the busy flag for the whole run and clears it on every exit. Right before each swap that
// is not already one file, both files are checked against their scanned rows: size and
// last-write time first, then their BLAKE3 hashes against the group's (the surviving copy's once
// per group). A copy or surviving copy that differs is not swapped; that operation is recorded
// "failed".
Result<LinkSummary> confirm_hard_link(AppState& state, std::int64_t scan_id, bool confirmed,
                                      std::string_view product_url = PRODUCT_URL);

}  // namespace tandrel
