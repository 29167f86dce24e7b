#include "scan_walk.hpp"

#include <utility>

#include "tandrel/platform.hpp"
#include "tandrel/detection.hpp"

namespace tandrel {

namespace {

WalkItem entry_item(WalkItem::Kind kind, const std::filesystem::path& path) {
  WalkItem item;
  item.kind = kind;
  item.path = path;
  return item;
}

WalkItem file_item(const std::filesystem::path& path, const platform::Metadata& meta) {
  WalkItem item = entry_item(WalkItem::Kind::file, path);
  item.size = meta.size;
  item.last_write = meta.last_write;
  item.identity = meta.identity;
  return item;
}

WalkItem error_item(const std::filesystem::path& path, const platform::Error& error) {
  WalkItem item = entry_item(WalkItem::Kind::error, path);
  item.error = error;
  return item;
}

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
  if (!entry->is_link) return visit(root_, entry);
  // A root that is itself a link is walked through to the folder it names.
  auto target = platform::metadata(root_);
  if (!target) return error_item(root_, target.error());
  if (target->is_directory) {
    // Entered without the directory filter: its files test their whole paths.
    to_enter_ = root_;
    to_enter_clear_ = !has_skipped_component(root_);
  }
  return entry_item(WalkItem::Kind::link, root_);
}

std::optional<WalkItem> RootWalk::visit(const std::filesystem::path& entry,
                                        const platform::Expected<platform::Metadata>& meta) {
  if (!meta) return error_item(entry, meta.error());
  if (meta->is_link) return entry_item(WalkItem::Kind::link, entry);
  if (meta->is_directory) {
    if (is_pruned(entry)) return std::nullopt;
    to_enter_ = entry;
    to_enter_clear_ = true;
    return entry_item(WalkItem::Kind::directory, entry);
  }
  WalkItem item = file_item(entry, *meta);
  item.in_clear_folder = !open_.empty() && open_.back().clear;
  return item;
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
      open_.push_back(OpenFolder{std::move(listing->entries), 0, listing->read_error, to_enter_clear_});
    }
    if (open_.empty()) return std::nullopt;
    OpenFolder& top = open_.back();
    if (top.next == top.entries.size()) {
      const std::optional<platform::Error> read_error = top.read_error;
      open_.pop_back();
      if (read_error) return error_item({}, *read_error);
      continue;
    }
    const platform::ListedEntry entry = std::move(top.entries[top.next++]);
    if (auto item = visit(entry.path, entry.metadata)) return item;
  }
}

}  // namespace tandrel
