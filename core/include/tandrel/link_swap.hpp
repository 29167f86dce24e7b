// Replacing a duplicate copy by a hard link to its group's surviving copy.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "tandrel/errors.hpp"

namespace tandrel {

struct OpenCopy;

// Appended to a file's name for the new link while the file is being swapped; such files are
// never scanned.
inline constexpr std::string_view BACKUP_SUFFIX = ".tandrel.bak";

// Runs once the two files are known to be different files, before anything on disk changes;
// an error stops the swap with nothing touched.
using SwapCheck = std::function<Result<void>()>;

// Makes `target` a hard link to `canonical`, both open from their scan roots (rooted_files.hpp).
// A name of the canonical file is made at the backup name in the target's folder, from the
// canonical file's own handle, and then renamed over the target within the target's folder, so
// the target's name holds either its own file or the canonical one at every moment; what an
// interrupted swap leaves behind is only a second name of the canonical file, which the next swap
// of that target renames over it in turn. Right before the rename both open files must still have
// the facts vouched for (the canonical one's change time aside, which the new link moves), and the
// target's name must still be the target: else the swap is a change since the scan and only our
// own new name goes. The target's file is closed for the rename (Windows replaces no open file).
// Gives the bytes the swap freed: the target's size when its name was the last one of its old
// file (as the target's facts read right before the rename tell), else 0; and 0 when the two
// already are one file (nothing is touched then). The canonical file's change time has moved
// afterwards, so its facts no longer match those vouched for.
Result<std::uint64_t> hard_link_swap(const OpenCopy& canonical, OpenCopy& target, const SwapCheck& check = {});

}  // namespace tandrel
