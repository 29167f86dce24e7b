// The GTK side of Application; only the shell's own sources see it.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "bridge_protocol.hpp"
#include "event_listeners.hpp"
#include "tandrel/shell/application.hpp"
#include "tandrel/shell/plugin.hpp"

namespace tandrel::shell {

// The origin the embedded page is served under.
inline constexpr std::string_view APP_SCHEME = "tandrel";
inline constexpr std::string_view APP_ORIGIN = "tandrel://localhost";

struct Window {
  std::string label;
  GtkWidget* widget = nullptr;
  WebKitWebView* view = nullptr;
  std::uint64_t generation = 0;  // counts the documents the view has committed
};

struct Application::Impl {
  Application* owner = nullptr;
  Context context;
  std::vector<std::unique_ptr<Plugin>> plugins;
  InvokeHandler handler;
  SetupRoutine setup;

  WebKitWebContext* web_context = nullptr;
  std::vector<std::unique_ptr<Window>> windows;
  std::string page_key;
  EventListeners listeners;
  bool automation = false;

  // Calls wait here until setup has returned, and while another call runs (a dialog's nested loop).
  struct Waiting {
    std::string window;
    std::uint64_t generation;
    BridgeCall call;
  };
  std::deque<Waiting> waiting;
  bool setup_done = false;
  bool answering = false;
  int exit_code = 0;

  Window* find_window(std::string_view label);
  void create_window(const WindowConfig& config);
  void receive(Window& window, std::string_view message);
  void answer_waiting_calls();
  InvokeAnswer answer(Window& window, const BridgeCall& call);
  InvokeAnswer answer_event_call(Window& window, std::string_view operation, std::string_view args_json);
  void deliver(std::string_view event, std::string_view payload_json);
  void evaluate(Window& window, const std::string& script);
};

// The URI scheme handler that serves the page from the context's assets.
void register_asset_scheme(WebKitWebContext* web_context, const Assets& assets);

// The page scripts compiled in from shell/src/scripts.
namespace page_scripts {
extern const std::string_view bridge;
extern const std::string_view opener;
extern const std::string_view dialog;
}  // namespace page_scripts

}  // namespace tandrel::shell
