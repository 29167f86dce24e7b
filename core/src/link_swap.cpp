#include "tandrel/link_swap.hpp"

#include <string>

#include "tandrel/platform.hpp"
#include "tandrel/rooted_files.hpp"
#include "tandrel/hashing.hpp"

namespace tandrel {

namespace {

using std::filesystem::path;

// Whether the entry `name` of the folder is itself (not through a link) a name of the file.
bool is_name_of(const platform::Folder& folder, const path& name, const platform::Identity& file) {
  const auto entry = platform::entry_metadata(folder, name);
  return entry && !entry->is_link && !entry->is_directory && entry->identity && *entry->identity == file;
}

// Removes the entry at `name` when it is a name of the file: only ever our own new name.
void remove_our_name(const platform::Folder& folder, const path& name, const platform::Identity& file) {
  if (is_name_of(folder, name, file)) (void)platform::delete_beneath(folder, name);
}

// Puts a name of the canonical file at the backup name, from the canonical file's own handle. A
// leftover of an interrupted swap there is only ever such a name, and serves as it is: removed, its
// name would stay on Windows until the canonical file's last handle (ours) is closed. Anything
// else there is someone's file and stops the swap. The name is tried first: it is almost always
// free, and only a taken one is looked at.
Result<void> link_at_backup(const OpenCopy& canonical, const OpenCopy& target, const path& backup,
                            std::string_view backup_text) {
  const auto linked = platform::link_beneath(canonical.file, *canonical.folder, canonical.name, *target.folder, backup);
  if (linked) return {};
  if (!platform::is_name_taken(linked.error())) {
    return std::unexpected(map_windows_error(platform::path_from_text(target.path), linked.error()));
  }
  if (is_name_of(*target.folder, backup, canonical.facts.identity)) return {};
  return std::unexpected(error_kind::BackupInUse{std::string(backup_text)});
}

// Right before our new name for it: the canonical file is as it was last read or vouched for, its
// change time included (a write in place with its time put back moves only that).
Result<void> canonical_as_vouched(const OpenCopy& canonical) {
  if (TRY(facts_now(canonical)) != canonical.facts) return std::unexpected(changed_since_scan(canonical.path));
  return {};
}

// The canonical file after our own new name for it: its change time moves with the name, nothing
// else may. The facts vouched for stay those of its last reading: its change time no longer
// matches them, so it is read again before it stands for another copy (a write in place with its
// time put back shows only in the change time, which our own names move too).
Result<void> canonical_kept(const OpenCopy& canonical) {
  const platform::FileFacts now = TRY(facts_now(canonical));
  if (now.size != canonical.facts.size || now.last_write != canonical.facts.last_write ||
      now.identity != canonical.facts.identity) {
    return std::unexpected(changed_since_scan(canonical.path));
  }
  return {};
}

// Right before the rename: the target is the file that was checked, under its name. Gives its
// facts as they stand then.
Result<platform::FileFacts> target_kept(const OpenCopy& target) {
  const platform::FileFacts now = TRY(facts_now(target));
  if (now != target.facts || !is_name_of(*target.folder, target.name, target.facts.identity)) {
    return std::unexpected(changed_since_scan(target.path));
  }
  return now;
}

// With our name in place: it was linked (or found) as it stood, so it must be the canonical file
// still, and neither file may have changed. Gives the target's facts then.
Result<platform::FileFacts> ready_to_rename(const OpenCopy& canonical, const OpenCopy& target, const path& backup) {
  if (!is_name_of(*target.folder, backup, canonical.facts.identity)) {
    return std::unexpected(changed_since_scan(canonical.path));
  }
  TRY(canonical_kept(canonical));
  return target_kept(target);
}

}  // namespace

Result<std::uint64_t> hard_link_swap(const OpenCopy& canonical, OpenCopy& target, const SwapCheck& check) {
  if (canonical.path == target.path || canonical.facts.identity == target.facts.identity) return 0;
  if (check) TRY(check());

  const path backup = path(target.name).concat(BACKUP_SUFFIX);
  const std::string backup_text = target.path + std::string(BACKUP_SUFFIX);
  // Until the rename the target is untouched; after it the target's name is the new link.
  TRY(canonical_as_vouched(canonical));
  TRY(link_at_backup(canonical, target, backup, backup_text));
  const Result<platform::FileFacts> target_now = ready_to_rename(canonical, target, backup);
  if (!target_now) {
    remove_our_name(*target.folder, backup, canonical.facts.identity);
    return std::unexpected(target_now.error());
  }
  // Windows replaces no file that is open, by us either.
  target.file.close();
  if (auto renamed = platform::rename_beneath(*target.folder, backup, target.name); !renamed) {
    CoreError error = map_windows_error(platform::path_from_text(target.path), renamed.error());
    remove_our_name(*target.folder, backup, canonical.facts.identity);  // if it stays, the next swap uses it
    return std::unexpected(std::move(error));
  }
  // Renaming one name of a file onto another name of the same file succeeds and does nothing:
  // the target had become a name of the canonical file meanwhile, and our name is still there.
  remove_our_name(*target.folder, backup, canonical.facts.identity);
  // The space comes back with the old file's last name only: while the file has other names (a
  // later target of the run, or a name outside the scan) this swap frees nothing.
  return target_now->link_count <= 1 ? target_now->size : 0;
}

}  // namespace tandrel
