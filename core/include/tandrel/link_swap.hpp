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

// The start of the error text when something that is not our own link stands at the backup
// name; the backup path follows. It is left alone.
inline constexpr std::string_view BACKUP_IN_USE_PREFIX = "backup name in use: ";

// The starts of the texts of an operation left alone; the path concerned follows. A file that
// no longer is what the scan or this run's own reading found:
inline constexpr std::string_view FILE_CHANGED_PREFIX = "file changed since scan: ";
// A symbolic link, junction or other name surrogate met on the way from the scan root:
inline constexpr std::string_view LINK_IN_PATH_PREFIX = "symbolic link in the path: ";
// A planned path that lies under none of the scan's roots:
inline constexpr std::string_view OUTSIDE_ROOTS_PREFIX = "not inside the scanned folders: ";
// A file other than the one the scan recorded at that path:
inline constexpr std::string_view NOT_SCANNED_FILE_PREFIX = "not the file the scan recorded: ";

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
