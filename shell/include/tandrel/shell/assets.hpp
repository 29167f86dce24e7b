// The framework's asset interface: the page files it serves to the web view.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel::shell {

// A hash in the form a content security policy takes: "'sha256-<base64>'".
struct CspHash {
  enum class Kind { Script, Style };
  Kind kind = Kind::Script;
  std::string_view text;
};

// One stored file: its key ("/" + path below the page folder) and its compressed bytes.
struct AssetEntry {
  std::string_view key;
  std::span<const std::uint8_t> stored;
};

class Assets {
 public:
  virtual ~Assets() = default;
  virtual void setup() = 0;
  // The decoded file, in a new buffer; nullopt when no file has this key or it does not decode.
  virtual std::optional<std::vector<std::uint8_t>> get(std::string_view key) const = 0;
  // Every entry in the table's order, still compressed.
  virtual std::span<const AssetEntry> entries() const = 0;
  // The global script hashes followed by those recorded for the HTML file `html_key`.
  virtual std::vector<CspHash> csp_hashes(std::string_view html_key) const = 0;
};

}  // namespace tandrel::shell
