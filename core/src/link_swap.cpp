#include "tandrel/link_swap.hpp"

#include <string>

#include "path_components.hpp"
#include "platform/platform.hpp"
#include "tandrel/detection.hpp"
#include "tandrel/hashing.hpp"

namespace tandrel {

namespace {

using std::filesystem::path;

// The target's name with the suffix, in the target's folder.
path backup_path_of(const path& target) {
  const path t = trimmed(target);
  const auto parts = components_of(t);
  const bool named = !parts.empty() && parts.back().kind == ComponentKind::name;
  const std::string name = named ? parts.back().text : std::string();
  return join_name(named ? t.parent_path() : t, name + std::string(BACKUP_SUFFIX));
}

CoreError denied_or(const path& target, int os_code, CoreError otherwise) {
  if (platform::classify_error(os_code) == platform::ErrorClass::AccessDenied) {
    return error_kind::PermissionDenied{platform::display_text(target)};
  }
  return otherwise;
}

}  // namespace

bool denote_one_file(const path& canonical, const path& target) {
  if (path_equal(canonical, target)) return true;
  const auto a = file_identity(canonical);
  if (!a) return false;
  const auto b = file_identity(target);
  return b && *a == *b;
}

Result<std::uint64_t> hard_link_swap(const path& canonical, const path& target) {
  if (denote_one_file(canonical, target)) return 0;

  const auto target_meta = platform::metadata(target);
  if (!target_meta) return std::unexpected(platform::io_error(target_meta.error()));
  const std::uint64_t size = target_meta->size;

  const path backup = backup_path_of(target);
  // A leftover of an interrupted swap: the target's name exists again, so it holds no data we need.
  if (platform::metadata(backup)) {
    if (auto deleted = platform::delete_file(backup); !deleted) {
      return std::unexpected(platform::io_error(deleted.error()));
    }
  }

  if (auto moved = platform::rename_replacing(target, backup); !moved) {
    return std::unexpected(denied_or(target, moved.error(), platform::io_error(moved.error())));
  }

  if (auto linked = platform::create_hard_link(target, canonical); !linked) {
    const int code = linked.error();
    CoreError error = denied_or(target, code, map_windows_error(target, code));
    (void)platform::rename_replacing(backup, target);  // best effort; the link error is what counts
    return std::unexpected(std::move(error));
  }

  (void)platform::delete_file(backup);  // the link holds the content; a leftover is removed next time
  return size;
}

}  // namespace tandrel
