// The shell's core without a display: calls wait for set-up and then run off the main loop, each
// on its own thread; what cannot be carried out is refused (answered where the page waits,
// dropped where nothing of ours waits); built-in operations go through the grants; answers reach
// only the document that asked; dialogs open on the main loop one at a time.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "fake_backend.hpp"
#include "held_call.hpp"
#include "tandrel/shell/application.hpp"
#include "tandrel/shell/asset_table.hpp"
#include "tandrel/shell/plugin.hpp"

namespace tandrel::generated {
// Page assets that test_context embeds through an AssetTable.
const shell::AssetTableData& fixture_page_assets();
}

namespace tandrel {
namespace {

using nlohmann::json;
using shell::InvokeAnswer;
using testing::call_message;
using testing::FakeBackend;
using testing::HeldCall;
using testing::Settled;

// Grants each listed operation to local pages of window "main" only. Operations left off the list,
// such as window.close and fs.read_file, are refused in the tests below. The "opener" scope allows
// only https URLs, which is why an ftp URL is refused.
shell::Context test_context() {
  shell::Context context;
  context.config.product_name = "Tandrel";
  shell::WindowConfig window;
  window.title = "Tandrel";
  context.config.windows = {window};
  context.assets = std::make_unique<shell::AssetTable>(generated::fixture_page_assets());
  for (const char* operation : {"event.listen", "event.unlisten", "event.emit", "test.echo", "test.nothing",
                                "other.op", "dialog.confirm", "dialog.message", "opener.open_url"}) {
    context.access.allowed[operation] = {shell::GrantEntry{shell::PageContext::Local, {"main"}, {}}};
  }
  context.access.global_scopes["opener"].allow = {{"https://*"}};
  return context;
}

// A service whose "echo" answers its arguments and notes the thread it ran on.
class TestPlugin final : public shell::Plugin {
 public:
  // The id is written from whichever thread runs the operation into storage owned by the Shell,
  // and the test reads it only after that call has been answered.
  explicit TestPlugin(std::thread::id* ran_on) : ran_on_(ran_on) {}
  std::string_view service() const override { return "test"; }
  std::string_view page_script() const override { return "/* test service */"; }
  // Any operation other than echo yields no answer, which the core reports as "granted but not
  // carried out", as seen for test.nothing.
  std::optional<InvokeAnswer> call(const shell::PluginCall& call) override {
    *ran_on_ = std::this_thread::get_id();
    if (call.operation == "echo") return InvokeAnswer{true, std::string(call.args_json)};
    return std::nullopt;
  }

 private:
  std::thread::id* ran_on_;
};

// The application over a fake toolkit, with the page's side of the calls.
class Shell {
 public:
  // The raw pointer to the fake is taken before ownership passes to the builder, so tests can keep
  // driving the toolkit that the application owns. The test service is registered first, and its
  // script follows the bridge at scripts[1].
  explicit Shell(shell::InvokeHandler handler, shell::SetupRoutine setup = {}) {
    auto backend = std::make_unique<FakeBackend>();
    fake = backend.get();
    shell::ApplicationBuilder builder;
    builder.backend(shell::BackendPtr(backend.release())).context(test_context()).invoke_handler(std::move(handler));
    builder.plugin(std::make_unique<TestPlugin>(&plugin_thread)).plugin(shell::dialog_plugin()).plugin(shell::opener_plugin());
    if (setup) builder.setup(std::move(setup));
    auto built = builder.build();
    EXPECT_TRUE(built) << built.error();
    app = std::move(*built);
  }
  // Runs the loop until the set-up routine has returned.
  void set_up() {
    // The predicate is cleared afterwards so that it does not bound later runs of the loop.
    fake->until = [] { return true; };
    app->run();
    fake->until = nullptr;
  }
  void call(const std::string& id, std::string_view cmd, const json& args = json::object()) {
    // The message uses the key the fake saw installed in the page, so it passes the key check that
    // drops messages with another key or no key.
    fake->page_posts("main", call_message(fake->page_key(), id, cmd, args.dump()));
  }
  // Returns the first answer with this id among everything settled in "main", or nothing while the
  // call is pending.
  std::optional<Settled> answer(const std::string& id) {
    for (auto& settled : fake->settled("main")) {
      if (settled.id == id) return settled;
    }
    return std::nullopt;
  }
  // Turns the fake's loop until the answer exists. If the loop stops without it, a failed Settled
  // carrying "never answered" is returned, so the comparisons fail instead of throwing.
  Settled wait_for(const std::string& id) {
    fake->run_until([&] { return answer(id).has_value(); });
    return answer(id).value_or(Settled{id, false, "never answered"});
  }

  FakeBackend* fake = nullptr;
  std::unique_ptr<shell::Application> app;
  std::thread::id plugin_thread;
};

InvokeAnswer echo(std::string_view args) { return {true, std::string(args)}; }

// Notes each command it is given in `handled` and answers its arguments.
shell::InvokeHandler noting_echo(std::vector<std::string>& handled) {
  // Captures `handled` by reference, so the vector must outlive the Shell that uses this handler.
  return [&handled](std::string_view cmd, std::string_view args) -> std::optional<InvokeAnswer> {
    handled.emplace_back(cmd);
    return echo(args);
  };
}

// setup_returned is set by the set-up routine and read by the handler, so called_before_setup
// records any call that reached the handler before set-up finished.
TEST(ShellCore, CallsWaitForSetUpThenRunOffTheMainLoop) {
  bool setup_returned = false;
  std::atomic<bool> called_before_setup = false;
  std::thread::id handler_thread;
  Shell shell(
      [&](std::string_view, std::string_view args) -> std::optional<InvokeAnswer> {
        if (!setup_returned) called_before_setup = true;
        handler_thread = std::this_thread::get_id();
        return echo(args);
      },
      [&](shell::Application&) -> std::expected<void, std::string> {
        setup_returned = true;
        return {};
      });
  // The page was quicker than the set-up routine.
  shell.call("1", "echo", {{"n", 1}});
  // Draining turns the queued work without completing set-up; having no answer yet shows that the
  // early call is being held.
  shell.fake->drain();
  EXPECT_TRUE(shell.fake->settled("main").empty());
  shell.set_up();
  const Settled answer = shell.wait_for("1");
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.value, json({{"n", 1}}));
  EXPECT_FALSE(called_before_setup);
  // The handler must have run, and on a thread other than the test's own, which runs the loop.
  EXPECT_NE(handler_thread, std::this_thread::get_id());
  EXPECT_NE(handler_thread, std::thread::id());

  // The window got the page, the bridge with its key and transport, then the services' scripts.
  const auto& window = shell.fake->find("main");
  EXPECT_EQ(window.loaded, std::vector<std::string>{"tandrel://localhost/index.html"});
  // The bridge plus one script for each of the three services gives four. The bridge comes first
  // and must have every '@' placeholder filled in.
  ASSERT_EQ(window.scripts.size(), 4u);
  EXPECT_EQ(window.scripts[0].find('@'), std::string::npos) << "a placeholder is left in the bridge";
  EXPECT_NE(window.scripts[0].find("const post = window.__post;"), std::string::npos);
  EXPECT_EQ(shell.fake->page_key().size(), 32u);
  EXPECT_EQ(window.scripts[1], "/* test service */");
}

// As the answers below show, "hold" stays unanswered until a "release" call arrives. Meanwhile the
// loop must keep delivering events and answering other calls.
TEST(ShellCore, ALongCallHoldsOnlyItself) {
  HeldCall held;
  Shell shell([&](std::string_view cmd, std::string_view args) -> std::optional<InvokeAnswer> {
    if (auto answer = held.answer(cmd)) return answer;
    return echo(args);
  });
  shell.set_up();
  shell.call("1", "event.listen", {{"event", "tick"}, {"handler", 9}});
  // The listener id returned here is the id the delivered envelope must carry.
  const json listener = shell.wait_for("1").value;

  shell.call("2", "hold");
  // While the hold runs, the loop still delivers events and answers other calls.
  shell.app->emit("tick", R"({"n":1})");
  // Waiting for the delivery while call 2 is still pending shows that the call does not block the
  // loop.
  shell.fake->run_until([&] { return !shell.fake->deliveries("main").empty(); });
  EXPECT_EQ(shell.fake->deliveries("main").at(0),
            json({{"handler", 9}, {"envelope", {{"event", "tick"}, {"id", listener}, {"payload", {{"n", 1}}}}}}));
  shell.call("3", "echo", {{"quick", true}});
  EXPECT_EQ(shell.wait_for("3").value, json({{"quick", true}}));
  EXPECT_FALSE(shell.answer("2"));

  shell.call("4", "release");
  EXPECT_EQ(shell.wait_for("2").value, "released");
  EXPECT_TRUE(shell.wait_for("4").ok);
  // The release and the held call end on two threads: their answers may come in either order.
  std::vector<std::string> order;
  for (const auto& settled : shell.fake->settled("main")) order.push_back(settled.id);
  ASSERT_EQ(order.size(), 4u);
  // Calls 1 and 3 finish before the release is sent, so only the first two positions have a fixed
  // order.
  EXPECT_EQ((std::vector<std::string>{order[0], order[1]}), (std::vector<std::string>{"1", "3"}));
}

// Each malformed call still carries a usable id, so it is refused under that id exactly as posted:
// the quoted id "7" comes back as the text "7" in quotes.
TEST(ShellCore, AnswersACallItCannotMakeWithARefusal) {
  std::vector<std::string> handled;
  Shell shell(noting_echo(handled));
  shell.set_up();
  const std::string key = shell.fake->page_key();
  const std::string whole_number = "a call id must be a whole number";
  const std::string unreadable = "the arguments of a call must be well-formed JSON text, without lone surrogates";
  const struct {
    const char* what;
    std::string message;
    std::string id;
    std::string refusal;
  } cases[] = {
      {"an id in quotes", call_message(key, R"("7")", "echo"), R"("7")", whole_number},
      {"an id with a fraction", call_message(key, "1.5", "echo"), "1.5", whole_number},
      {"a negative id", call_message(key, "-3", "echo"), "-3", whole_number},
      {"a lone high surrogate", call_message(key, "4", "echo", R"({"path":"C:\\x\ud800"})"), "4", unreadable},
      {"a lone low surrogate", call_message(key, "5", "echo", R"({"path":["a\udc00b"]})"), "5", unreadable},
      {"a lone surrogate and an id in quotes", call_message(key, R"("6")", "echo", R"({"p":"\udbff"})"), R"("6")",
       whole_number},
      {"no command", R"({"key":")" + key + R"(","call":8,"args":{}})", "8", "a call must name its command"},
      {"arguments that are a list", call_message(key, "9", "echo", "[1]"), "9",
       "the arguments of a call must be a JSON object"},
      {"arguments that are null", call_message(key, "10", "echo", "null"), "10",
       "the arguments of a call must be a JSON object"},
  };
  // All bad calls are posted before a good one, and every refusal must be present once call 11 is
  // answered. When both the id and the arguments are bad, as for id "6", the id refusal is the one
  // given.
  for (const auto& c : cases) shell.fake->page_posts("main", c.message);
  shell.call("11", "echo", {{"after", true}});
  EXPECT_EQ(shell.wait_for("11").value, json({{"after", true}}));
  for (const auto& c : cases) {
    const auto answer = shell.answer(c.id);
    ASSERT_TRUE(answer) << c.what << " was not answered";
    EXPECT_FALSE(answer->ok) << c.what;
    EXPECT_EQ(answer->value, c.refusal) << c.what;
  }
  // A surrogate pair is no lone surrogate.
  shell.call("12", "echo", json::parse(R"({"path":"\ud83d\ude00"})"));
  EXPECT_EQ(shell.wait_for("12").value, json::parse(R"({"path":"\ud83d\ude00"})"));
  // Only calls 11 and 12 reached the handler; no refused call was handed to it.
  EXPECT_EQ(handled, (std::vector<std::string>{"echo", "echo"}));
}

// Messages with a wrong key, no usable id, another origin, or a frame instead of the top document
// get no answer at all. The look-alike host and the other port show that scheme, host and port
// must match exactly.
TEST(ShellCore, DropsWhatNoPageOfItsOwnCouldHaveSent) {
  std::vector<std::string> handled;
  Shell shell(noting_echo(handled));
  shell.set_up();
  const std::string key = shell.fake->page_key();
  const struct {
    const char* what;
    std::string message;
    std::string page;
    bool top_frame;
  } cases[] = {
      {"another key", call_message("forged", "1", "echo"), std::string(FakeBackend::PAGE), true},
      {"no key", R"({"call":2,"cmd":"echo","args":{}})", std::string(FakeBackend::PAGE), true},
      {"no id", R"({"key":")" + key + R"(","cmd":"echo","args":{}})", std::string(FakeBackend::PAGE), true},
      {"an id that is an object", call_message(key, R"({"n":3})", "echo"), std::string(FakeBackend::PAGE), true},
      {"no JSON at all", "echo", std::string(FakeBackend::PAGE), true},
      {"a command from a page of another origin", call_message(key, "5", "echo"), "https://example.com/index.html", true},
      {"a service operation from a page of another origin",
       call_message(key, "6", "event.listen", R"({"event":"tick","handler":1})"), "https://example.com/", true},
      {"an origin that only begins like ours", call_message(key, "7", "echo"), "tandrel://localhost.example/", true},
      {"another port of our host", call_message(key, "8", "echo"), "tandrel://localhost:8080/index.html", true},
      {"an empty page", call_message(key, "9", "echo"), "about:blank", true},
      {"a frame inside our own page", call_message(key, "10", "echo"), std::string(FakeBackend::PAGE), false},
      {"a service operation from a frame inside our page", call_message(key, "11", "dialog.confirm", R"({"message":"x"})"),
       std::string(FakeBackend::PAGE), false},
  };
  // Posts each message as if it came from the given page URL and frame.
  for (const auto& c : cases) shell.fake->page_posts("main", c.message, c.page, c.top_frame);
  shell.call("12", "echo", {{"ours", true}});
  EXPECT_EQ(shell.wait_for("12").value, json({{"ours", true}}));
  // Draining after call 12 gives any late answer to a dropped message the chance to appear in the
  // count below.
  shell.fake->drain();
  const auto settled = shell.fake->settled("main");
  ASSERT_EQ(settled.size(), 1u);
  EXPECT_EQ(settled[0].id, "12");
  EXPECT_EQ(handled, std::vector<std::string>{"echo"});
  // The dialog.confirm sent from a frame must not have opened a dialog.
  EXPECT_TRUE(shell.fake->dialogs.empty());
}

// Plain names go to the handler. No answer there means "not found", an answer that is not JSON is
// refused, and a failed answer's JSON is passed on as the error value. Dotted names go through the
// grants and then to a service; a granted name that no service carries out is refused.
TEST(ShellCore, RoutesCommandsServicesAndTheEventService) {
  Shell shell([&](std::string_view cmd, std::string_view args) -> std::optional<InvokeAnswer> {
    if (cmd == "echo") return echo(args);
    if (cmd == "broken") return InvokeAnswer{true, "{not json"};
    if (cmd == "fail_busy") return InvokeAnswer{false, R"({"code":"busy","message":"another scan"})"};
    return std::nullopt;
  });
  shell.set_up();
  const struct {
    const char* id;
    const char* cmd;
    json args;
    bool ok;
    json value;
  } cases[] = {
      {"1", "echo", {{"text", "h\u00e9llo \u2028"}}, true, {{"text", "h\u00e9llo \u2028"}}},
      {"2", "fail_busy", json::object(), false, {{"code", "busy"}, {"message", "another scan"}}},
      {"3", "no_such_command", json::object(), false, "command no_such_command not found"},
      {"4", "broken", json::object(), false, "the answer of broken is not valid JSON"},
      {"5", "window.close", json::object(), false, "window.close not allowed on window \"main\""},
      {"6", "fs.read_file", {{"path", "/etc/passwd"}}, false, "fs.read_file not allowed on window \"main\""},
      {"7", "test.echo", {{"x", 1}}, true, {{"x", 1}}},
      {"8", "test.nothing", json::object(), false, "test.nothing is granted but not carried out by this program"},
      {"9", "other.op", json::object(), false, "other.op is granted but not carried out by this program"},
      {"10", "event.emit", {{"event", "x"}}, false, "event.emit is granted but not carried out by this program"},
      {"11", "event.listen", {{"event", "tick"}}, false, "invalid args `handler` for event.listen: expected a callback id"},
      {"12", "event.listen", {{"event", "tick"}, {"target", {{"kind", "Window"}}}, {"handler", 1}}, false,
       "invalid args `target` for event.listen: only {\"kind\":\"Any\"} is supported"},
      {"13", "opener.open_url", {{"url", "ftp://files.example/"}}, false, "not allowed to open url ftp://files.example/"},
      {"14", "opener.open_url", {{"url", "https://tandrel.corvale.example/"}}, true, nullptr},
  };
  // Every call is posted before any answer is awaited, so all of them are in flight together.
  for (const auto& c : cases) shell.call(c.id, c.cmd, c.args);
  for (const auto& c : cases) {
    const Settled answer = shell.wait_for(c.id);
    EXPECT_EQ(answer.ok, c.ok) << c.cmd;
    EXPECT_EQ(answer.value, c.value) << c.cmd;
  }
  // plugin_thread was last written by a test service operation. It must differ from the test's
  // thread, which runs the main loop.
  EXPECT_NE(shell.plugin_thread, std::this_thread::get_id()) << "a service operation ran on the main loop";
  // Only the https URL reached the toolkit; the refused ftp URL was never opened.
  EXPECT_EQ(shell.fake->opened_urls, std::vector<std::string>{"https://tandrel.corvale.example/"});

  // Listen, two deliveries of this event and none of another, unlisten, none after.
  shell.call("20", "event.listen", {{"event", "tick"}, {"target", {{"kind", "Any"}}}, {"handler", 42}});
  const json listener = shell.wait_for("20").value;
  ASSERT_TRUE(listener.is_number_unsigned());
  shell.app->emit("tick", R"({"n":1})");
  shell.app->emit("other", R"({"n":0})");
  // A payload that is not JSON is not delivered. Only n = 1 and n = 2 reach the page, and nothing
  // is delivered for "other".
  shell.app->emit("tick", "{not json");
  shell.app->emit("tick", R"({"n":2})");
  shell.fake->drain();
  // Unlistening names the event and the listener id returned by call 20.
  shell.call("21", "event.unlisten", {{"event", "tick"}, {"eventId", listener}});
  shell.wait_for("21");
  shell.app->emit("tick", R"({"n":3})");
  shell.fake->drain();
  const auto envelope = [&](int n) {
    return json({{"handler", 42}, {"envelope", {{"event", "tick"}, {"id", listener}, {"payload", {{"n", n}}}}}});
  };
  EXPECT_EQ(shell.fake->deliveries("main"), (std::vector<json>{envelope(1), envelope(2)}));
}

// commit_document makes window "main" commit a new document while call 2 waits. The held answer is
// then posted but must not settle in the new document, and the old document's listener must be
// gone.
TEST(ShellCore, AnAnswerGoesOnlyToTheDocumentThatAsked) {
  HeldCall held;
  Shell shell([&](std::string_view cmd, std::string_view args) -> std::optional<InvokeAnswer> {
    if (cmd == "hold") return held.answer(cmd);
    return echo(args);
  });
  shell.set_up();
  shell.call("1", "event.listen", {{"event", "tick"}, {"handler", 5}});
  shell.wait_for("1");
  shell.call("2", "hold");
  shell.fake->commit_document("main");
  // Released now, the held call posts its answer and nothing else is under way.
  const int posted = shell.fake->posted_count();
  held.release();
  shell.fake->run_until([&] { return shell.fake->posted_count() > posted; });
  shell.fake->drain();
  EXPECT_FALSE(shell.answer("2")) << "the answer reached a document that never asked";
  // The new document's calls are answered; the old one's listener is gone.
  shell.call("3", "echo");
  EXPECT_TRUE(shell.wait_for("3").ok);
  shell.app->emit("tick", "{}");
  shell.fake->drain();
  EXPECT_TRUE(shell.fake->deliveries("main").empty());
}

// outer is set after construction because the handler exists before the Shell does; no call
// reaches the handler before outer is set.
TEST(ShellCore, DialogsOpenOnTheMainLoopOneAtATimeWhileCallsGoOn) {
  Shell* outer = nullptr;
  Shell shell([&](std::string_view cmd, std::string_view args) -> std::optional<InvokeAnswer> {
    if (cmd == "pick") {
      const auto folder = outer->app->pick_folder();
      return InvokeAnswer{true, (folder ? json(*folder) : json(nullptr)).dump()};
    }
    return echo(args);
  });
  outer = &shell;
  shell.set_up();
  shell.fake->folder_answer = "/home/ada/WeChat Files";
  int echoes = 0;
  // While a folder dialog is open its own loop turns: a call made then is answered then.
  shell.fake->while_folder_dialog_open = [&] {
    ++echoes;
    shell.call("100" + std::to_string(echoes), "echo", {{"during", echoes}});
    shell.wait_for("100" + std::to_string(echoes));
  };
  shell.call("1", "pick");
  shell.call("2", "pick");
  EXPECT_EQ(shell.wait_for("1").value, "/home/ada/WeChat Files");
  EXPECT_EQ(shell.wait_for("2").value, "/home/ada/WeChat Files");
  EXPECT_EQ(shell.fake->dialogs, (std::vector<std::string>{"folder", "folder"}));
  // No more than one dialog was open at any time, so the second pick waited for the first dialog
  // to close.
  EXPECT_EQ(shell.fake->most_dialogs_open, 1);
  // Every dialog opened on the test's thread, which is the one running the main loop.
  for (const auto id : shell.fake->dialog_threads) EXPECT_EQ(id, std::this_thread::get_id());
  EXPECT_EQ(shell.wait_for("1001").value, json({{"during", 1}}));
  EXPECT_EQ(shell.wait_for("1002").value, json({{"during", 2}}));

  // The page's confirm: a message box over the calling window, titled with the product name.
  shell.fake->message_answer = false;
  shell.call("3", "dialog.confirm", {{"message", "Sure?"}});
  EXPECT_EQ(shell.wait_for("3").value, false);
  shell.call("4", "dialog.message", {{"message", "Done"}, {"title", "Tandrel notice"}});
  EXPECT_EQ(shell.wait_for("4").value, nullptr);
  // Each record reads window|title|message|kind. The message call's own title replaces the product
  // name, and its answer is null.
  EXPECT_EQ(shell.fake->dialogs, (std::vector<std::string>{"folder", "folder", "main|Tandrel|Sure?|ask",
                                                           "main|Tandrel notice|Done|tell"}));
}

// The handler signals under the mutex that it has started and then blocks in pick_folder. picked
// starts out holding text, so an empty value afterwards shows that pick_folder returned nothing.
TEST(ShellCore, ClosingEndsACallsWaitForItsDialog) {
  std::mutex mutex;
  std::condition_variable changed;
  bool asked = false;
  std::optional<std::string> picked = "not answered";
  // The object itself: the test's pointer to it is cleared before it goes.
  shell::Application* app = nullptr;
  Shell shell([&](std::string_view, std::string_view) -> std::optional<InvokeAnswer> {
    {
      std::lock_guard lock(mutex);
      asked = true;
      changed.notify_all();
    }
    picked = app->pick_folder();
    return InvokeAnswer{true, "null"};
  });
  app = shell.app.get();
  shell.set_up();
  shell.fake->folder_answer = "/never";
  shell.call("1", "pick");
  {
    std::unique_lock lock(mutex);
    // The twenty-second bound keeps a call that never reaches the handler from hanging the test.
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return asked; }));
  }
  // The loop does not turn again, so the dialog never gets its turn; closing must not wait for it.
  shell.app.reset();
  // pick_folder must have returned empty once the application was destroyed.
  EXPECT_EQ(picked, std::nullopt);
}

// No set_up is run: the call is posted before run, and run completes set-up, serves the call and
// returns the code given to exit.
TEST(ShellCore, ExitFromACallEndsTheLoopWithItsCode) {
  Shell* outer = nullptr;
  Shell shell([&](std::string_view, std::string_view) -> std::optional<InvokeAnswer> {
    outer->app->exit(3);
    return InvokeAnswer{true, "null"};
  });
  outer = &shell;
  shell.call("1", "quit");
  EXPECT_EQ(shell.app->run(), 3);
}

// The close is posted onto the loop, so it happens inside run; with no window left, run returns 0.
TEST(ShellCore, TheLastWindowClosedEndsTheLoop) {
  Shell shell([&](std::string_view, std::string_view args) -> std::optional<InvokeAnswer> { return echo(args); });
  shell.set_up();
  shell.fake->post([&] { shell.fake->close_window("main"); });
  EXPECT_EQ(shell.app->run(), 0);
  // A call that a closed window's page had made is not answered anywhere.
  shell.call("1", "echo");
  shell.fake->drain();
  EXPECT_TRUE(shell.fake->settled("main").empty());
}

}  // namespace
}  // namespace tandrel
