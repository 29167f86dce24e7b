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

// Holds the busy flag, and the data folder's link lock against other copies of the program, for
// the whole run and lets go of both on every exit. Every file is reached from its scan root (the
// scan's chosen folder resolved again) without following any link, and must be the very file the
// scan recorded, with its size and last-write time. Before each swap that is not already one file,
// both files' contents are read and their hashes compared with the group's, with their facts equal
// before and after the read and equal to those the run's own open found (the reading is done ahead
// on hashing threads, or again by the run when those facts differ); the surviving copy stays open
// for its group and is read again whenever its facts have moved. A file that differs is not swapped, and a refused file is
// not touched; that operation is recorded "failed".
Result<LinkSummary> confirm_hard_link(AppState& state, std::int64_t scan_id, bool confirmed,
                                      std::string_view product_url = PRODUCT_URL);

}  // namespace tandrel
