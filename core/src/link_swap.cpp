#include "tandrel/link_swap.hpp"

#include <optional>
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

// Whether the entry at `name` is itself (not through a link) a name of the canonical file.
bool is_name_of_canonical(const path& name, const std::optional<FileIdentity>& canonical) {
  const auto entry = platform::link_metadata(name);
  if (!entry || entry->is_link || entry->is_directory || !canonical) return false;
  const auto identity = file_identity(name);
  return identity && *identity == *canonical;
}

// Frees the backup name: a leftover of an interrupted swap is only ever a name of the canonical
// file, so removing it loses nothing; anything else there is someone's file and stops the swap.
Result<void> free_backup_name(const path& backup, const std::optional<FileIdentity>& canonical) {
  if (!platform::link_metadata(backup)) return {};
  if (!is_name_of_canonical(backup, canonical)) {
    return std::unexpected(error_kind::Message{std::string(BACKUP_IN_USE_PREFIX) + platform::display_text(backup)});
  }
  if (auto deleted = platform::delete_file(backup); !deleted) {
    return std::unexpected(platform::io_error(deleted.error()));
  }
  return {};
}

}  // namespace

Result<std::uint64_t> hard_link_swap(const path& canonical, const path& target, const SwapCheck& check) {
  if (path_equal(canonical, target)) return 0;
  // Each identity is read once; one that cannot be read leaves the question open.
  const std::optional<FileIdentity> canonical_id = TRY(optional_file_identity(canonical));
  const std::optional<FileIdentity> target_id = TRY(optional_file_identity(target));
  if (canonical_id && target_id && *canonical_id == *target_id) return 0;
  if (check) TRY(check());

  const auto target_meta = platform::metadata(target);
  if (!target_meta) return std::unexpected(platform::io_error(target_meta.error()));
  // The space comes back with the old file's last name only: while the file has other names (a
  // later target of the run, or a name outside the scan) this swap frees nothing.
  const std::uint64_t freed = target_meta->link_count.value_or(1) <= 1 ? target_meta->size : 0;

  const path backup = backup_path_of(target);
  TRY(free_backup_name(backup, canonical_id));

  // Until the rename the target is untouched; after it the target's name is the new link.
  if (auto linked = platform::create_hard_link(backup, canonical); !linked) {
    return std::unexpected(map_windows_error(target, linked.error()));
  }
  if (auto renamed = platform::rename_replacing(backup, target); !renamed) {
    CoreError error = map_windows_error(target, renamed.error());
    (void)platform::delete_file(backup);  // only our own link; if it stays, the next swap removes it
    return std::unexpected(std::move(error));
  }
  // Renaming one name of a file onto another name of the same file succeeds and does nothing:
  // the target had become a name of the canonical file meanwhile, and our link is still there.
  if (is_name_of_canonical(backup, canonical_id)) (void)platform::delete_file(backup);
  return freed;
}

}  // namespace tandrel
