// What a toolkit backend does for the shell: its windows and web views, its main loop and its
// native dialogs. The shell's core holds everything else (calls, grants, events, routing) and
// never sees a toolkit type. Every member runs on the main thread, except post().
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tandrel/shell/application.hpp"
#include "tandrel/shell/context.hpp"

namespace tandrel::shell {

// A toolkit window as its dialogs take it for their owner (a GtkWindow*, an HWND); null for none.
struct NativeWindow {
  void* handle = nullptr;
};

// Where a page message came from, as the backend tells it.
struct MessageSource {
  std::string_view page_uri;  // the address of the document in the view's top frame
  bool top_frame = true;      // false: posted by a frame inside that document
};

// What the backend reports to the core, on the main thread.
class BackendEvents {
 public:
  virtual ~BackendEvents() = default;
  virtual void message_received(std::string_view window, const MessageSource& source, std::string_view message) = 0;
  // The window's view committed a new document: the old document's calls and listeners are gone.
  virtual void document_changed(std::string_view window) = 0;
  // The window is gone.
  virtual void window_closed(std::string_view window) = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;

  // Starts the toolkit and prepares the serving of `context`'s assets under app_origin(); an error
  // text when that cannot be done (no display). `context` and `events` outlive the backend's windows.
  virtual std::expected<void, std::string> start(const Context& context, BackendEvents& events) = 0;
  // The origin the page is served under, without a trailing slash ("tandrel://localhost").
  virtual std::string_view app_origin() const = 0;
  // The one line of the bridge script that differs per backend: a script expression giving a
  // function that hands a text to the native side, or null where there is no such channel.
  virtual std::string_view bridge_transport() const = 0;

  // Creates and shows the window of `config`; `page_scripts` run in this order at the start of
  // every document of the application origin in the view's top frame, and in no other.
  virtual void create_window(const WindowConfig& config, const Icon& icon, std::span<const std::string> page_scripts) = 0;
  virtual void load_page(std::string_view window, std::string_view url) = 0;
  virtual void evaluate(std::string_view window, std::string_view script) = 0;
  virtual NativeWindow native_window(std::string_view window) = 0;

  // Runs the main loop until quit_loop().
  virtual void run_loop() = 0;
  virtual void quit_loop() = 0;
  // Any thread: runs `task` on the main loop, after the tasks posted before it.
  virtual void post(std::function<void()> task) = 0;

  // A modal message box over `parent`; true when the user chose OK. `ask` adds a Cancel button.
  virtual bool message_box(NativeWindow parent, const std::string& title, const std::string& text, bool ask) = 0;
  // A folder dialog with nothing set (no title, starting folder or owner window); nullopt when cancelled.
  virtual std::optional<std::string> pick_folder() = 0;
  // Hands `url` to the system's default application for its scheme; an error text when none takes it.
  virtual std::expected<void, std::string> open_url(const std::string& url) = 0;
};

}  // namespace tandrel::shell
