#include "command_args.hpp"

#include <limits>

#include "tandrel/errors.hpp"

namespace tandrel {

CommandArgs::CommandArgs(std::string_view command, std::string_view args_json)
    : command_(command), args_(nlohmann::json::parse(args_json, nullptr, /*allow_exceptions=*/false)) {}

std::string CommandArgs::rejection(std::string_view key, std::string_view reason) const {
  std::string text = "invalid args `";
  text += key;
  text += "` for command `";
  text += command_;
  text += "`: ";
  text += reason;
  return text;
}

std::string CommandArgs::invalid_type(std::string_view key, const nlohmann::json& value,
                                      std::string_view expected) const {
  std::string reason = "invalid type: ";
  reason += value.type_name();
  reason += ' ';
  reason += value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  reason += ", expected ";
  reason += expected;
  return rejection(key, reason);
}

std::expected<const nlohmann::json*, std::string> CommandArgs::lookup(std::string_view key) const {
  if (!args_.is_object()) return std::unexpected(rejection(key, "the arguments are not a JSON object"));
  const auto found = args_.find(key);
  if (found == args_.end()) {
    return std::unexpected(rejection(key, "missing required key `" + std::string(key) + "`"));
  }
  return &*found;
}

std::expected<std::string, std::string> CommandArgs::string(std::string_view key) const {
  const auto* value = TRY(lookup(key));
  if (!value->is_string()) return std::unexpected(invalid_type(key, *value, "a string"));
  return value->get<std::string>();
}

std::expected<std::string, std::string> CommandArgs::path(std::string_view key) const {
  auto text = TRY(string(key));
  if (text.find('\0') != std::string::npos) {
    return std::unexpected(rejection(key, "invalid value: a path cannot hold a NUL character"));
  }
  return text;
}

std::expected<std::int64_t, std::string> CommandArgs::int64(std::string_view key) const {
  const auto* value = TRY(lookup(key));
  // The reader keeps integers written with a fraction or an exponent as floating point.
  if (value->is_number_integer()) {
    if (value->is_number_unsigned()) {
      const auto number = value->get<std::uint64_t>();
      if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return static_cast<std::int64_t>(number);
      }
    } else {
      return value->get<std::int64_t>();
    }
  }
  return std::unexpected(invalid_type(key, *value, "a 64-bit signed integer"));
}

std::expected<bool, std::string> CommandArgs::boolean(std::string_view key) const {
  const auto* value = TRY(lookup(key));
  if (!value->is_boolean()) return std::unexpected(invalid_type(key, *value, "a boolean"));
  return value->get<bool>();
}

}  // namespace tandrel
