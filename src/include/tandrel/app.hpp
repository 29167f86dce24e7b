// The command layer as start-up hands it to the desktop shell: the handle the commands use and
// the dispatcher of the page's calls.
//
// Ownership: start-up (run) keeps the one AppHandle for the life of the process (scan threads keep
// a pointer to it and may outlive every window), and the AppState that setup_app returns; the
// shell's command handler hands it to dispatch_command for every page call.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tandrel/app_state.hpp"
#include "tandrel/errors.hpp"

namespace tandrel {

struct AppHandle {                                   // what the framework offers the commands
  AppState* state = nullptr;                         // registered by setup_app
  std::function<void(std::string_view event, std::string_view payload_json)> emit;  // to every window; any thread
  std::function<std::optional<std::string>()> pick_folder;  // blocking native folder dialog; nullopt: cancelled
};

struct CommandAnswer {
  bool ok;            // true: `json` is the result; false: `json` is the rejection value
  std::string json;   // compact JSON text (a CommandError object, or a JSON string for a plain-text rejection)
};

// Creates the data folder and gives the state to register (AppState holds a mutex, so it lives
// behind a pointer). The error is the I/O error of creating the folder, or the refusal of a
// temporary data folder that is not private to the current user. Takes the instance lock; when no
// other copy of the program runs, scans that an ended program left "running" are closed as
// "failed" first (see close_interrupted_scans).
Result<std::unique_ptr<AppState>> setup_app();

// nullopt: the name is no page command (the framework then rejects it itself). Each page call
// comes on a thread of its own, so calls may overlap; the busy flag keeps scans and link runs apart.
std::optional<CommandAnswer> dispatch_command(AppHandle& app, std::string_view name, std::string_view args_json);

}  // namespace tandrel
