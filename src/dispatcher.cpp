#include "command_args.hpp"
#include "tandrel/platform.hpp"
#include "tandrel/app.hpp"
#include "tandrel/detect_roots.hpp"
#include "tandrel/link_run.hpp"
#include "tandrel/page_contract.hpp"
#include "tandrel/preview_report.hpp"
#include "tandrel/scan_command.hpp"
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
  start_scan,
  preview_report,
  confirm_hard_link,
};

std::optional<Command> match_command(std::string_view name) {
  switch (name.size()) {
    case 9:
      if (name == "bootstrap") return Command::bootstrap;
      break;
    case 10:
      if (name == "start_scan") return Command::start_scan;
      break;
    case 11:
      if (name == "pick_folder") return Command::pick_folder;
      break;
    case 12:
      if (name == "detect_roots") return Command::detect_roots;
      break;
    case 14:
      if (name == "resolve_folder") return Command::resolve_folder;
      if (name == "preview_report") return Command::preview_report;
      break;
    case 17:
      if (name == "confirm_hard_link") return Command::confirm_hard_link;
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
  return CommandAnswer{true, record_json(record)};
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

// setup_app's state is registered before the first command is answered.
AppState& registered_state(AppHandle& app) {
  if (app.state == nullptr) platform::fail_fast("a command needs the application state, which is not registered");
  return *app.state;
}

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
      const auto path = args.path("path");
      if (!path) return reject(path.error());
      return answer(resolve_folder(*path));
    }
    case Command::pick_folder:
      return CommandAnswer{true, json_string_or_null(pick_folder(app))};
    case Command::start_scan: {
      AppState& state = registered_state(app);
      const auto path = args.path("path");
      if (!path) return reject(path.error());
      const auto scan_id = start_scan(app, state, *path);
      if (!scan_id) return answer_error(scan_id.error());
      return CommandAnswer{true, json_integer(*scan_id)};
    }
    case Command::preview_report: {
      const auto db_path = registered_state(app).db_path;
      const auto scan_id = args.int64("scanId");
      if (!scan_id) return reject(scan_id.error());
      return answer(preview_report(db_path, *scan_id));
    }
    case Command::confirm_hard_link: {
      AppState& state = registered_state(app);
      const auto scan_id = args.int64("scanId");
      if (!scan_id) return reject(scan_id.error());
      const auto confirmed = args.boolean("confirmed");
      if (!confirmed) return reject(confirmed.error());
      return answer(confirm_hard_link(state, *scan_id, *confirmed));
    }
  }
  return std::nullopt;
}

}  // namespace tandrel
