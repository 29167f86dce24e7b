// The WebView2 backend's event handlers, driven by fakes of the SDK's interfaces: the page's
// requests answered from the assets, the navigations kept to the application's origin, new
// windows refused, and the page's messages handed to the core, which answers only its own page.
#include <gtest/gtest.h>

#include "fake_backend.hpp"
#include "tandrel/shell/application.hpp"
#include "tandrel/shell/asset_table.hpp"
#include "test_support.hpp"
#include "webview2/handlers.hpp"
#include "webview2_fakes.hpp"

namespace tandrel::generated {
// The fixture page's file table; the tests compare its bytes with the same files read from
// FIXTURE_PAGE_DIR.
const shell::AssetTableData& fixture_page_assets();
}

namespace tandrel {
namespace {

using namespace testing::webview2;
using shell::webview2::APP_ORIGIN;

const std::string ORIGIN(APP_ORIGIN);

// Paths as the table lists them, e.g. "notes/read me.txt" with a real space, while the request
// uses %20, so a match shows the handler decoded the path.
std::string fixture(std::string_view relative) {
  return testing::read_file(std::filesystem::path(FIXTURE_PAGE_DIR) / relative);
}

// The cases cover the bare origin, a query and fragment that are dropped, a folder that maps to
// its index.html, a missing name that falls back to the entry document, and look-alike hosts,
// ports and schemes that must be left alone.
TEST(WebView2Requests, AreAnsweredFromTheAssetsUnderTheOriginOnly) {
  const shell::AssetTable assets(generated::fixture_page_assets());
  auto environment = make<FakeEnvironment>();
  const struct {
    std::string uri;
    int status;  // 0: left to the web view, no answer put in
    const char* content_type;
    const char* file;  // the fixture file whose bytes answer
  } cases[] = {
      {ORIGIN + "/", 200, "text/html", "index.html"},
      {ORIGIN, 200, "text/html", "index.html"},
      {ORIGIN + "/index.html?lang=en#top", 200, "text/html", "index.html"},
      {ORIGIN + "/assets/index-T3st_0k1.js", 200, "text/javascript", "assets/index-T3st_0k1.js"},
      {ORIGIN + "/assets/index-T3st_0k1.css", 200, "text/css", "assets/index-T3st_0k1.css"},
      {ORIGIN + "/icon.svg", 200, "image/svg+xml", "icon.svg"},
      {ORIGIN + "/notes/read%20me.txt", 200, "text/plain", "notes/read me.txt"},
      {ORIGIN + "/sub/", 200, "text/html", "sub/index.html"},
      // a name the table lacks answers the entry document
      {ORIGIN + "/assets/index-Missing0.js", 200, "text/html", "index.html"},
      // other addresses are not ours to answer
      {"https://example.com/index.html", 0, "", ""},
      {"http://tandrel.localhost.example/index.html", 0, "", ""},
      {"http://tandrel.localhost:8080/index.html", 0, "", ""},
      {"https://tandrel.localhost/index.html", 0, "", ""},
      {"tandrel://localhost/index.html", 0, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    auto args = make<FakeResourceRequestedArgs>(c.uri);
    // S_OK in every case, answered or not; declining to answer is not an error.
    EXPECT_EQ(shell::webview2::answer_resource_request(environment.get(), assets, APP_ORIGIN, args.get()), S_OK);
    if (c.status == 0) {
      // No response put in, so the web view loads that address itself.
      EXPECT_EQ(args->response(), nullptr);
      continue;
    }
    ASSERT_NE(args->response(), nullptr);
    EXPECT_EQ(args->response()->status, c.status);
    EXPECT_EQ(args->response()->reason, "OK");
    // The content type is the one header: no content security policy, nothing else.
    EXPECT_EQ(args->response()->headers, std::string("Content-Type: ") + c.content_type);
    // The body is compared byte for byte with the file on disk.
    EXPECT_EQ(read_all(args->response()->content.get()), fixture(c.file));
  }
}

TEST(WebView2Requests, WithoutAnEntryDocumentAnswer500) {
  // A table without files: every path falls through to "index.html", which is missing too.
  const shell::AssetTable assets(shell::AssetTableData{});
  auto environment = make<FakeEnvironment>();
  // The body names the path without its leading slash and query, so "/nothing?x" reports
  // "nothing".
  auto args = make<FakeResourceRequestedArgs>(ORIGIN + "/nothing?x");
  ASSERT_EQ(shell::webview2::answer_resource_request(environment.get(), assets, APP_ORIGIN, args.get()), S_OK);
  ASSERT_NE(args->response(), nullptr);
  EXPECT_EQ(args->response()->status, 500);
  EXPECT_EQ(args->response()->reason, "Internal Server Error");
  EXPECT_EQ(args->response()->headers, "Content-Type: text/plain");
  EXPECT_EQ(read_all(args->response()->content.get()), "asset not found: nothing");
}

// The top frame is judged by origin, while a frame is refused whatever its URI, even one on the
// origin itself.
TEST(WebView2Navigation, TheTopFrameStaysOnTheOriginAndFramesLoadNothing) {
  const struct {
    std::string uri;
    bool allowed;
  } cases[] = {
      {ORIGIN + "/index.html", true},
      {ORIGIN + "/", true},
      {ORIGIN, true},
      {ORIGIN + "?x", true},
      {ORIGIN + "#report", true},
      {"https://example.com/", false},
      {"http://tandrel.localhost.example/", false},
      {"http://tandrel.localhost:8080/index.html", false},
      {"https://tandrel.localhost/index.html", false},
      {"about:blank", false},
      {"file:///C:/Users/someone/Downloads/report.html", false},
      {"javascript:alert(1)", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    auto top = make<FakeNavigationStartingArgs>(c.uri);
    // Only the origin's own addresses leave cancelled false; a query or fragment right after the
    // origin still counts as on it.
    EXPECT_EQ(shell::webview2::keep_to_origin(APP_ORIGIN, top.get()), S_OK);
    EXPECT_EQ(top->cancelled, !c.allowed);
    // A fresh args object, so the top frame's result cannot carry over into the frame check.
    auto frame = make<FakeNavigationStartingArgs>(c.uri);
    EXPECT_EQ(shell::webview2::refuse_frame_navigation(frame.get()), S_OK);
    EXPECT_TRUE(frame->cancelled);
  }
}

// An address on the origin and a foreign one get the same answer: marked handled, with no window
// supplied and no deferral, so nothing opens.
TEST(WebView2NewWindow, IsHandledWithoutOpeningOne) {
  for (const std::string& uri : {ORIGIN + "/index.html", std::string("https://tandrel.corvale.example")}) {
    SCOPED_TRACE(uri);
    auto args = make<FakeNewWindowRequestedArgs>(uri);
    EXPECT_EQ(shell::webview2::refuse_new_window(args.get()), S_OK);
    EXPECT_TRUE(args->handled);
    EXPECT_FALSE(args->new_window_given);
    EXPECT_FALSE(args->deferred);
  }
}

// The core over a fake toolkit whose page is served under the WebView2 backend's origin.
class Core {
 public:
  // Builds a real application whose page is served under ORIGIN, with an invoke handler that
  // echoes each call's args back as its value.
  Core() {
    auto backend = std::make_unique<testing::FakeBackend>(ORIGIN);
    // Kept as a raw pointer before ownership moves into the builder, so the test can still drive
    // the backend.
    fake = backend.get();
    shell::Context context;
    context.config.product_name = "Tandrel";
    context.config.windows = {shell::WindowConfig{}};
    context.assets = std::make_unique<shell::AssetTable>(generated::fixture_page_assets());
    shell::ApplicationBuilder builder;
    builder.backend(shell::BackendPtr(backend.release())).context(std::move(context));
    // May run off the test's thread, so the record is kept under the mutex; the answer echoes args
    // as the result.
    builder.invoke_handler([this](std::string_view cmd, std::string_view args) -> std::optional<shell::InvokeAnswer> {
      std::lock_guard lock(mutex);
      handled.emplace_back(cmd);
      return shell::InvokeAnswer{true, std::string(args)};
    });
    auto built = builder.build();
    EXPECT_TRUE(built) << built.error();
    app = std::move(*built);
    fake->until = [] { return true; };
    app->run();  // until the set-up has run
    fake->until = nullptr;
  }

  testing::FakeBackend* fake = nullptr;
  std::unique_ptr<shell::Application> app;
  std::mutex mutex;
  std::vector<std::string> handled;
};

TEST(WebView2Messages, TextsOfTheOriginReachTheCoreAndNothingElseIsCarriedOut) {
  Core core;
  // Every dropped message carries the right key, so each is refused only for its source or for not
  // being a text.
  const std::string key = core.fake->page_key();
  const std::string page = ORIGIN + "/index.html";
  const struct {
    std::string source;
    std::optional<std::string> text;  // nullopt: a message that is no text
    std::string json;
  } dropped[] = {
      {"https://example.com/", testing::call_message(key, "1", "from another origin"), "\"...\""},
      {"http://tandrel.localhost.example/", testing::call_message(key, "2", "from a look-alike host"), "\"...\""},
      {"https://tandrel.localhost/index.html", testing::call_message(key, "3", "from another scheme"), "\"...\""},
      {"about:blank", testing::call_message(key, "4", "from an empty page"), "\"...\""},
      {page, std::nullopt, R"({"key":")" + key + R"(","call":5,"cmd":"an object, not a text","args":{}})"},
      {page, std::nullopt, "42"},
  };
  for (const auto& c : dropped) {
    auto args = make<FakeWebMessageReceivedArgs>(c.source, c.text, c.json);
    // Dropped messages still return S_OK; refusal is silent.
    EXPECT_EQ(shell::webview2::deliver_message(core.fake->events(), "main", args.get()), S_OK) << c.source;
  }
  auto ours = make<FakeWebMessageReceivedArgs>(page, testing::call_message(key, "6", "ours", R"({"n":6})"), "\"...\"");
  EXPECT_EQ(shell::webview2::deliver_message(core.fake->events(), "main", ours.get()), S_OK);

  // Runs until the accepted call settles, then drains, so any work a dropped message had queued
  // would also show by now.
  core.fake->run_until([&] { return !core.fake->settled("main").empty(); });
  core.fake->drain();
  std::lock_guard lock(core.mutex);
  EXPECT_EQ(core.handled, std::vector<std::string>{"ours"});
  const auto settled = core.fake->settled("main");
  ASSERT_EQ(settled.size(), 1u);
  EXPECT_EQ(settled[0].id, "6");
  // The settled value is the args {"n":6}, echoed back by the handler.
  EXPECT_EQ(settled[0].value, nlohmann::json({{"n", 6}}));
}

// Each script gets its own guard and try, and the newline before the closing brace is checked, so
// a script ending in a line comment cannot swallow the brace.
TEST(WebView2DocumentScript, RunsEachPageScriptInTheTopFrameOfTheOriginOnly) {
  const std::vector<std::string> scripts = {"first();", "// ends in a comment", "third();"};
  const std::string combined = shell::webview2::document_script(APP_ORIGIN, scripts);
  const std::string guard =
      "if (window === window.top && window.location.origin === \"http://tandrel.localhost\") {\ntry {\n";
  std::size_t at = 0;
  for (const std::string& script : scripts) {
    // Searching from at forces the scripts to appear in order, and at moves past the guard just
    // found.
    const std::size_t found = combined.find(guard + script + "\n}", at);
    ASSERT_NE(found, std::string::npos) << script;
    at = found + guard.size();
  }
  // The first script begins right after the first guard, so nothing runs before it inside that
  // guard.
  EXPECT_EQ(combined.find("first();"), combined.find(guard) + guard.size());
  EXPECT_LT(combined.find("first();"), combined.find("third();"));
}

}  // namespace
}  // namespace tandrel
