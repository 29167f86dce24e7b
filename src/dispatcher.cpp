#include "command_args.hpp"
#include "tandrel/app.hpp"
#include "tandrel/command_json.hpp"
#include "tandrel/detect_roots.hpp"
#include "tandrel/json_writer.hpp"
#include "tandrel/simple_commands.hpp"

namespace tandrel {
namespace {

// The page commands; a name is matched exactly, byte for byte.
enum class Command {
  bootstrap,
  catalog_for_locale,
  detect_roots,
  resolve_folder,
  pick_folder,
};

std::optional<Command> match_command(std::string_view name) {
  switch (name.size()) {
    case 9:
      if (name == "bootstrap") return Command::bootstrap;
      break;
    case 11:
      if (name == "pick_folder") return Command::pick_folder;
      break;
    case 12:
      if (name == "detect_roots") return Command::detect_roots;
      break;
    case 14:
      if (name == "resolve_folder") return Command::resolve_folder;
      break;
    case 18:
      if (name == "catalog_for_locale") return Command::catalog_for_locale;
      break;
    default:
      break;
  }
  return std::nullopt;
}

template <typename Record>
CommandAnswer answer(const Record& record) {
  JsonWriter out;
  write_json(out, record);
  return CommandAnswer{true, std::move(out).text()};
}

CommandAnswer answer_error(const CoreError& error) {
  return CommandAnswer{false, serialize_command_error(to_command_error(error))};
}

template <typename Record>
CommandAnswer answer(const Result<Record>& result) {
  return result ? answer(*result) : answer_error(result.error());
}

// The plain-text rejection of arguments that cannot be read.
CommandAnswer reject(const std::string& text) { return CommandAnswer{false, json_string(text)}; }

}  // namespace

std::optional<CommandAnswer> dispatch_command(AppHandle& app, std::string_view name, std::string_view args_json) {
  const auto command = match_command(name);
  if (!command) return std::nullopt;
  const CommandArgs args(name, args_json);
  switch (*command) {
    case Command::bootstrap:
      return answer(bootstrap());
    case Command::catalog_for_locale: {
      const auto locale = args.string("locale");
      if (!locale) return reject(locale.error());
      return CommandAnswer{true, catalog_for_locale(*locale).dump()};
    }
    case Command::detect_roots:
      return answer(detect_roots());
    case Command::resolve_folder: {
      const auto path = args.string("path");
      if (!path) return reject(path.error());
      return answer(resolve_folder(*path));
    }
    case Command::pick_folder: {
      JsonWriter out;
      out.value(pick_folder(app));
      return CommandAnswer{true, std::move(out).text()};
    }
  }
  return std::nullopt;
}

}  // namespace tandrel
