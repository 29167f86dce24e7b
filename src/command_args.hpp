// Reading a command's JSON arguments. A missing or ill-typed argument gives the plain rejection
// text that names the key and the command; the command's body then does not run.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tandrel {

class CommandArgs {
 public:
  CommandArgs(std::string_view command, std::string_view args_json);

  std::expected<std::string, std::string> string(std::string_view key) const;
  // A string that names a path: one holding a NUL character is refused, since the system would
  // read the path only up to it.
  std::expected<std::string, std::string> path(std::string_view key) const;
  // A JSON integer in the signed 64-bit range: no fraction, no exponent, no string.
  std::expected<std::int64_t, std::string> int64(std::string_view key) const;
  std::expected<bool, std::string> boolean(std::string_view key) const;

 private:
  // The value under `key`, or the rejection when the payload is no object or lacks the key.
  std::expected<const nlohmann::json*, std::string> lookup(std::string_view key) const;
  std::string rejection(std::string_view key, std::string_view reason) const;
  std::string invalid_type(std::string_view key, const nlohmann::json& value, std::string_view expected) const;

  std::string_view command_;
  nlohmann::json args_;
};

}  // namespace tandrel
