// The walk of one scan root: depth first, in listing order, links never followed (except a root
// that is itself a link to a folder), folders with skipped names pruned with all they hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tandrel {

struct WalkItem {
  enum class Kind : std::uint8_t { error, directory, link, file };
  Kind kind = Kind::error;
  std::filesystem::path path;  // empty for an error whose path is not known
  std::uint64_t size = 0;      // a file's size as the listing gave it (links not followed)
  std::string error;           // an error's text
};

class RootWalk {
 public:
  explicit RootWalk(std::filesystem::path root);

  // The next item; nullopt once the walk is over. A folder comes before its contents.
  std::optional<WalkItem> next();

 private:
  struct OpenFolder {
    std::vector<std::filesystem::path> entries;
    std::size_t next = 0;
    std::optional<int> read_error;  // reported after the entries that were read
  };

  std::optional<WalkItem> start();
  std::optional<WalkItem> visit(const std::filesystem::path& entry);

  std::filesystem::path root_;
  bool started_ = false;
  std::optional<std::filesystem::path> to_enter_;  // the folder yielded last, listed on the next call
  std::vector<OpenFolder> open_;
};

}  // namespace tandrel
