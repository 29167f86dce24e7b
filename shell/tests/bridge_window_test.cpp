// The shell in a real window under a display: the page bridge, events from another thread, the
// access check, the link script with the URL opener, calls off the main loop, the folder dialog,
// frames and navigation, and the window's configuration. The fake command handler stands in for
// the program's commands.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "held_call.hpp"
#include "tandrel/shell/asset_table.hpp"
#include "tandrel/shell/manifests.hpp"
#include "tandrel/shell/native_backend.hpp"
#include "tandrel/shell/plugin.hpp"
#include "test_support.hpp"

namespace tandrel::generated {
const shell::AssetTableData& fixture_bridge_assets();
}

namespace tandrel {
namespace {

using nlohmann::json;
using shell::InvokeAnswer;

shell::Context test_context() {
  shell::Context context;
  context.config.product_name = "Tandrel";
  context.config.identifier = "com.corvale.tandrel.test";
  shell::WindowConfig window;
  window.title = "Tandrel";
  window.width = 960;
  window.height = 760;
  window.min_width = 720;
  window.min_height = 540;
  context.config.windows = {window};
  context.assets = std::make_unique<shell::AssetTable>(generated::fixture_bridge_assets());
  for (std::size_t i = 0; i < context.default_window_icon.rgba.size(); ++i) {
    context.default_window_icon.rgba[i] = static_cast<std::uint8_t>(i * 7);
  }
  context.package_info.name = "Tandrel";
  auto access = shell::resolve_access(shell::builtin_service_manifests(),
                                      {shell::PageContext::Local, {"main"}, {"core:default", "dialog:default", "opener:default"}});
  EXPECT_TRUE(access);
  context.access = std::move(*access);
  return context;
}

// A desktop entry that "opens" https and mailto URLs by appending them to a file.
void install_fake_url_handler(const testing::TempDir& home, const std::filesystem::path& log) {
  const auto script = home / "open-url.sh";
  testing::write_file(script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + log.string() + "'\n");
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  testing::write_file(home / "data/applications/fake-browser.desktop",
                      "[Desktop Entry]\nType=Application\nName=Fake browser\nExec=" + script.string() +
                          " %u\nMimeType=x-scheme-handler/https;x-scheme-handler/mailto;\n");
  testing::write_file(home / "config/mimeapps.list",
                      "[Default Applications]\nx-scheme-handler/https=fake-browser.desktop\n"
                      "x-scheme-handler/mailto=fake-browser.desktop\n");
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
}

// The application's window, found among the toplevels by its title.
GtkWindow* window_titled(const char* title) {
  GtkWindow* found = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item != nullptr; item = item->next) {
    GtkWindow* window = GTK_WINDOW(item->data);
    const char* shown = gtk_window_get_title(window);
    if (shown != nullptr && std::string_view(shown) == title) found = window;
  }
  g_list_free(toplevels);
  return found;
}

// The folder dialog, when one is open.
GtkFileChooser* open_folder_dialog() {
  GtkFileChooser* found = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item != nullptr; item = item->next) {
    if (GTK_IS_FILE_CHOOSER_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data))) {
      found = GTK_FILE_CHOOSER(item->data);
    }
  }
  g_list_free(toplevels);
  return found;
}

std::vector<std::string> read_lines(const std::filesystem::path& path) {
  std::vector<std::string> lines;
  if (!std::filesystem::exists(path)) return lines;
  std::string text = testing::read_file(path);
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

TEST(ShellWindow, PageBridgeEventsGrantsLinksFramesAndNavigation) {
  testing::TempDir home;
  const auto opened_log = home / "opened.txt";
  install_fake_url_handler(home, opened_log);
  const auto chosen_folder = home / "chosen";
  std::filesystem::create_directories(chosen_folder);

  bool setup_returned = false;
  std::atomic<bool> answered_before_setup = false;
  std::mutex mutex;  // guards what the calls, each on its own thread, write below
  std::condition_variable changed;
  std::vector<std::string> commands;
  std::vector<std::thread::id> call_threads;
  testing::HeldCall held;
  bool dialog_seen = false;
  std::atomic<bool> close_dialog = false;
  json report;
  shell::Application* app_pointer = nullptr;
  const auto main_thread = std::this_thread::get_id();

  shell::ApplicationBuilder builder;
  builder.backend(shell::native_backend()).plugin(shell::opener_plugin()).plugin(shell::dialog_plugin());
  builder.context(test_context());
  builder.setup([&](shell::Application&) -> std::expected<void, std::string> {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    setup_returned = true;
    return {};
  });
  builder.invoke_handler([&](std::string_view cmd, std::string_view args) -> std::optional<InvokeAnswer> {
    std::unique_lock lock(mutex);
    if (!setup_returned) answered_before_setup = true;
    commands.emplace_back(cmd);
    call_threads.push_back(std::this_thread::get_id());
    if (cmd == "echo") return InvokeAnswer{true, std::string(args)};
    if (cmd == "fail_busy") return InvokeAnswer{false, R"({"code":"busy","message":"another scan or link operation is already running"})"};
    if (cmd == "fail_text") return InvokeAnswer{false, json("invalid args `path` for command `x`").dump()};
    if (cmd == "emit_from_thread") {
      const int count = json::parse(args).at("count").get<int>();
      std::thread([count, app = app_pointer] {
        for (int i = 0; i < count; ++i) app->emit("tick", R"({"scanId":)" + std::to_string(i) + R"(,"phase":"walking"})");
        app->emit("other-event", R"({"ignored":true})");
      }).join();
      return InvokeAnswer{true, "null"};
    }
    if (cmd == "hold" || cmd == "release") {
      lock.unlock();
      return held.answer(cmd);
    }
    if (cmd == "pick") {
      lock.unlock();
      const auto folder = app_pointer->pick_folder();
      return InvokeAnswer{true, (folder ? json(*folder) : json(nullptr)).dump()};
    }
    if (cmd == "during_dialog") {
      const bool seen = changed.wait_for(lock, std::chrono::seconds(20), [&] { return dialog_seen; });
      return InvokeAnswer{true, seen ? "true" : "false"};
    }
    if (cmd == "close_dialog") {
      close_dialog = true;
      return InvokeAnswer{true, "null"};
    }
    if (cmd == "report") {
      report = json::parse(args);
      app_pointer->exit(0);
      return InvokeAnswer{true, "null"};
    }
    return std::nullopt;
  });
  auto app = builder.build();
  ASSERT_TRUE(app) << app.error();
  app_pointer = app->get();

  // Every document the view commits, and the folder dialog answered from the main loop.
  GtkWindow* window = window_titled("Tandrel");
  ASSERT_NE(window, nullptr);
  std::vector<std::string> committed;
  g_signal_connect(gtk_bin_get_child(GTK_BIN(window)), "load-changed",
                   G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
                     if (event == WEBKIT_LOAD_COMMITTED) {
                       static_cast<std::vector<std::string>*>(data)->emplace_back(webkit_web_view_get_uri(view));
                     }
                   }),
                   &committed);
  struct DialogWatch {
    std::mutex* mutex;
    std::condition_variable* changed;
    bool* seen;
    std::atomic<bool>* close;
    std::string folder;
  } watch{&mutex, &changed, &dialog_seen, &close_dialog, chosen_folder.string()};
  g_timeout_add(20, +[](gpointer data) -> gboolean {
    auto* w = static_cast<DialogWatch*>(data);
    GtkFileChooser* dialog = open_folder_dialog();
    if (dialog == nullptr) return G_SOURCE_CONTINUE;
    {
      std::lock_guard lock(*w->mutex);
      *w->seen = true;
      w->changed->notify_all();
    }
    if (!*w->close) return G_SOURCE_CONTINUE;
    // The dialog shows a folder only some turns after it is told to; with nothing selected in it,
    // the folder on show is the answer.
    char* shown = gtk_file_chooser_get_current_folder(dialog);
    const bool there = shown != nullptr && w->folder == shown;
    g_free(shown);
    if (!there) {
      gtk_file_chooser_set_current_folder(dialog, w->folder.c_str());
      return G_SOURCE_CONTINUE;
    }
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    return G_SOURCE_REMOVE;
  }, &watch);
  const guint deadline = g_timeout_add_seconds(90, +[](gpointer a) -> gboolean {
    ADD_FAILURE() << "the page did not report within 90 s";
    static_cast<shell::Application*>(a)->exit(3);
    return G_SOURCE_REMOVE;
  }, app_pointer);
  EXPECT_EQ((*app)->run(), 0);
  g_source_remove(deadline);

  ASSERT_FALSE(report.contains("crashed")) << report["crashed"];
  EXPECT_FALSE(answered_before_setup);
  for (const auto id : call_threads) EXPECT_NE(id, main_thread) << "a command ran on the main loop";
  EXPECT_EQ(report["bridgeType"], "object");
  EXPECT_EQ(report["bridgeFrozen"], true);
  // Arguments arrive as the page sent them and the result goes back unchanged.
  EXPECT_EQ(report["echo"], json::parse(R"({"ok":true,"value":{"text":"héllo \u2028 \"quoted\"","n":7}})"));
  // Rejections reach the page unchanged: a CommandError object, or a plain text.
  EXPECT_EQ(report["commandError"],
            json::parse(R"({"ok":false,"value":{"code":"busy","message":"another scan or link operation is already running"}})"));
  EXPECT_EQ(report["plainRejection"], json::parse(R"({"ok":false,"value":"invalid args `path` for command `x`"})"));
  EXPECT_EQ(report["unknown"], json::parse(R"({"ok":false,"value":"command no_such_command not found"})"));
  EXPECT_EQ(report["notGranted"], json::parse(R"({"ok":false,"value":"window.close not allowed on window \"main\""})"));
  EXPECT_EQ(report["fileSystem"], json::parse(R"({"ok":false,"value":"fs.read_file not allowed on window \"main\""})"));
  EXPECT_EQ(report["grantedNotCarriedOut"]["ok"], false);
  EXPECT_NE(report["grantedNotCarriedOut"]["value"].get<std::string>().find("not carried out"), std::string::npos);
  EXPECT_EQ(report["badListen"]["ok"], false);
  const json refused_args = {{"ok", false}, {"value", "the arguments of a call must be a JSON object"}};
  EXPECT_EQ(report["badArgs"], json::array({refused_args, refused_args, refused_args, refused_args}));

  // The page's hooks saw neither the key nor the envelope; the bridge used none of them.
  EXPECT_EQ(report["hooked"]["answer"], json::parse(R"({"ok":true,"value":{"text":"under hooks"}})"));
  EXPECT_EQ(report["hooked"]["envelopeSeen"], false);
  EXPECT_EQ(report["hooked"]["keyLikeTexts"], json::array());
  EXPECT_EQ(report["hooked"]["stringifyCalls"], 0);
  EXPECT_EQ(report["loneSurrogate"],
            json({{"ok", false}, {"value", "the arguments of a call must be well-formed JSON text, without lone surrogates"}}));

  // The held call was answered after the call that released it.
  EXPECT_EQ(report["release"], json::parse(R"({"ok":true,"value":null})"));
  EXPECT_EQ(report["held"], json::parse(R"({"ok":true,"value":"released"})"));
  // A call made while the dialog was open was answered then; the dialog gave the chosen folder.
  EXPECT_EQ(report["duringDialog"], json::parse(R"({"ok":true,"value":true})"));
  EXPECT_EQ(report["picked"], json({{"ok", true}, {"value", chosen_folder.string()}}));

  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(std::ranges::count(commands, "echo"), 2) << "only the calls with readable objects reached the handler";
    // The forged message and the frames' calls never reached the handler; built-in operations never do.
    for (const auto& cmd : commands) {
      EXPECT_NE(cmd, "forged");
      EXPECT_NE(cmd, "from_frame");
      EXPECT_EQ(cmd.find('.'), std::string::npos) << cmd;
    }
  }
  // No frame got a document; the top frame never left the page.
  EXPECT_EQ(report["frames"], json::array({"about:blank|", "about:blank|", "about:blank|"}));
  EXPECT_EQ(report["popup"], true);
  EXPECT_EQ(report["location"], "tandrel://localhost/index.html");
  EXPECT_EQ(committed, std::vector<std::string>{"tandrel://localhost/index.html"});

  // Two deliveries before unlisten, none of the other event, none after.
  ASSERT_EQ(report["listen"]["ok"], true);
  const auto listener = report["listen"]["value"];
  ASSERT_TRUE(listener.is_number_unsigned());
  EXPECT_EQ(report["unlisten"]["ok"], true);
  const json expected_deliveries = json::array(
      {json{{"event", "tick"}, {"id", listener}, {"payload", {{"scanId", 0}, {"phase", "walking"}}}},
       json{{"event", "tick"}, {"id", listener}, {"payload", {{"scanId", 1}, {"phase", "walking"}}}}});
  EXPECT_EQ(report["deliveries"], expected_deliveries);

  // Main-button clicks on external links with target "_blank" or Ctrl/Shift are taken; the middle
  // button, Alt, Meta, a plain click without target and a link to the page's own origin are not.
  EXPECT_EQ(report["linkClicksTaken"], json::parse("[true,true,true,true,false,false,false,false,false]"))
      << "page origin " << report["origin"];
  EXPECT_EQ(report["confirmReplaced"], true);

  // The URL opener handed each taken link to the system's default handler.
  std::vector<std::string> opened;
  for (int i = 0; i < 100 && (opened = read_lines(opened_log)).size() < 4; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::ranges::sort(opened);
  EXPECT_EQ(opened, (std::vector<std::string>{"https://tandrel.corvale.example/from-blank",
                                              "https://tandrel.corvale.example/from-ctrl",
                                              "https://tandrel.corvale.example/from-ctrl",
                                              "mailto:help@corvale.example"}));
}

// The script engine tidies up its contexts some ten seconds after the page used the bridge; the
// program must still be running when that is over.
TEST(ShellWindow, OutlivesTheScriptEnginesDelayedCleanUp) {
  std::atomic<int> calls = 0;
  shell::ApplicationBuilder builder;
  builder.backend(shell::native_backend()).context(test_context());
  builder.invoke_handler([&](std::string_view, std::string_view) -> std::optional<InvokeAnswer> {
    ++calls;
    return InvokeAnswer{true, "null"};
  });
  auto app = builder.build();
  ASSERT_TRUE(app) << app.error();
  g_timeout_add_seconds(15, +[](gpointer a) -> gboolean {
    static_cast<shell::Application*>(a)->exit(0);
    return G_SOURCE_REMOVE;
  }, app->get());
  EXPECT_EQ((*app)->run(), 0);
  EXPECT_GT(calls, 0) << "the page never used the bridge";
}

TEST(ShellWindow, MainWindowTitleSizeMinimumIconAndDrops) {
  shell::ApplicationBuilder builder;
  shell::Context context = test_context();
  const shell::Icon icon = context.default_window_icon;
  auto app = builder.backend(shell::native_backend()).context(std::move(context)).build();
  ASSERT_TRUE(app) << app.error();
  GtkWindow* gtk_window = window_titled("Tandrel");
  ASSERT_NE(gtk_window, nullptr);

  EXPECT_STREQ(gtk_window_get_title(gtk_window), "Tandrel");
  int width = 0, height = 0;
  gtk_window_get_default_size(gtk_window, &width, &height);
  EXPECT_EQ(width, 960);
  EXPECT_EQ(height, 760);
  EXPECT_TRUE(gtk_window_get_resizable(gtk_window));

  // Asked to shrink below the minimum, the window stays at 720 x 540.
  gtk_window_resize(gtk_window, 300, 200);
  for (int i = 0; i < 50; ++i) {
    while (gtk_events_pending()) gtk_main_iteration();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  gtk_window_get_size(gtk_window, &width, &height);
  EXPECT_GE(width, 720);
  EXPECT_GE(height, 540);

  // A file dropped onto the page does not replace it.
  EXPECT_EQ(gtk_drag_dest_get_target_list(gtk_bin_get_child(GTK_BIN(gtk_window))), nullptr);

  GdkPixbuf* shown = gtk_window_get_icon(gtk_window);
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(shown), 16);
  EXPECT_EQ(gdk_pixbuf_get_height(shown), 16);
  EXPECT_EQ(gdk_pixbuf_get_n_channels(shown), 4);
  const guint8* pixels = gdk_pixbuf_read_pixels(shown);
  const int stride = gdk_pixbuf_get_rowstride(shown);
  for (int row = 0; row < 16; ++row) {
    EXPECT_EQ(0, std::memcmp(pixels + row * stride, icon.rgba.data() + row * 64, 64)) << "row " << row;
  }
}

}  // namespace
}  // namespace tandrel
