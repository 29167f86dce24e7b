#include "scan_walk.hpp"

#include <utility>

#include "platform/platform.hpp"
#include "tandrel/detection.hpp"

namespace tandrel {

namespace {

WalkItem entry_item(WalkItem::Kind kind, const std::filesystem::path& path, std::uint64_t size = 0) {
  return WalkItem{kind, path, size, {}};
}

WalkItem error_item(const std::filesystem::path& path, int os_code) {
  return WalkItem{WalkItem::Kind::error, path, 0,
                  "IO error for operation on " + platform::display_text(path) + ": " + platform::io_error(os_code).text};
}

WalkItem error_item(int os_code) { return WalkItem{WalkItem::Kind::error, {}, 0, platform::io_error(os_code).text}; }

// The directory filter, applied to every real folder before it is yielded or entered.
bool is_pruned(const std::filesystem::path& folder) {
  std::string name = lowercase_file_name(folder);
  if (name.empty()) name = platform::display_text(folder);
  return is_skipped_name(name) || has_skipped_component(folder);
}

}  // namespace

RootWalk::RootWalk(std::filesystem::path root) : root_(std::move(root)) {}

std::optional<WalkItem> RootWalk::start() {
  auto entry = platform::link_metadata(root_);
  if (!entry) return error_item(root_, entry.error());
  if (!entry->is_link) return visit(root_);
  // A root that is itself a link is walked through to the folder it names.
  auto target = platform::metadata(root_);
  if (!target) return error_item(root_, target.error());
  if (target->is_directory) to_enter_ = root_;
  return entry_item(WalkItem::Kind::link, root_);
}

std::optional<WalkItem> RootWalk::visit(const std::filesystem::path& entry) {
  auto meta = platform::link_metadata(entry);
  if (!meta) return error_item(entry, meta.error());
  if (meta->is_link) return entry_item(WalkItem::Kind::link, entry);
  if (meta->is_directory) {
    if (is_pruned(entry)) return std::nullopt;
    to_enter_ = entry;
    return entry_item(WalkItem::Kind::directory, entry);
  }
  return entry_item(WalkItem::Kind::file, entry, meta->size);
}

std::optional<WalkItem> RootWalk::next() {
  if (!started_) {
    started_ = true;
    if (auto item = start()) return item;
  }
  for (;;) {
    if (to_enter_) {
      const std::filesystem::path folder = std::move(*to_enter_);
      to_enter_.reset();
      auto listing = platform::read_directory(folder);
      if (!listing) return error_item(folder, listing.error());
      open_.push_back(OpenFolder{std::move(listing->entries), 0, listing->read_error});
    }
    if (open_.empty()) return std::nullopt;
    OpenFolder& top = open_.back();
    if (top.next == top.entries.size()) {
      const std::optional<int> read_error = top.read_error;
      open_.pop_back();
      if (read_error) return error_item(*read_error);
      continue;
    }
    const std::filesystem::path entry = std::move(top.entries[top.next++]);
    if (auto item = visit(entry)) return item;
  }
}

}  // namespace tandrel
