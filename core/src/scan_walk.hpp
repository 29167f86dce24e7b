// The walk of one scan root: depth first, in listing order, links never followed (except a root
// that is itself a link to a folder), folders with skipped names pruned with all they hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tandrel/platform.hpp"

namespace tandrel {

struct WalkItem {
  enum class Kind : std::uint8_t { error, directory, link, file };
  Kind kind = Kind::error;
  std::filesystem::path path;  // empty for an error whose path is not known
  // A file's size, last-write time and (where the system tells it there) identity, all from the
  // walk's one reading of the entry (links not followed).
  std::uint64_t size = 0;
  platform::TimePoint last_write{};
  std::optional<platform::Identity> identity;
  // The folders above the entry, up to the root of the path, hold no skipped name: the
  // directory filter has tested them, so only the entry's own name is left to test.
  bool in_clear_folder = false;
  platform::Error error;  // an error's failed call
};

class RootWalk {
 public:
  explicit RootWalk(std::filesystem::path root);

  // The next item; nullopt once the walk is over. A folder comes before its contents.
  std::optional<WalkItem> next();

 private:
  struct OpenFolder {
    std::vector<platform::ListedEntry> entries;
    std::size_t next = 0;
    std::optional<platform::Error> read_error;  // reported after the entries that were read
    bool clear = false;             // no component of the folder's path is a skipped name
  };

  std::optional<WalkItem> start();
  std::optional<WalkItem> visit(const std::filesystem::path& entry, const platform::Expected<platform::Metadata>& meta);

  std::filesystem::path root_;
  bool started_ = false;
  std::optional<std::filesystem::path> to_enter_;  // the folder yielded last, listed on the next call
  bool to_enter_clear_ = false;                    // whether it passed the directory filter
  std::vector<OpenFolder> open_;
};

}  // namespace tandrel
