// The page's access table: exactly the 90 granted operations, for the window "main" only.
#include <gtest/gtest.h>

#include <map>

#include "page_grants.hpp"
#include "tandrel/page_contract.hpp"

namespace tandrel {
namespace {

using shell::PageContext;

constexpr std::string_view OWN_COMMANDS[] = {"bootstrap",   "catalog_for_locale", "detect_roots",   "resolve_folder",
                                             "pick_folder", "start_scan",         "preview_report", "confirm_hard_link"};

TEST(PageGrants, EachGrantedOperationHasOneEntryForMain) {
  const auto grants = page_grants();
  ASSERT_TRUE(grants) << format_core_error(grants.error());
  EXPECT_EQ(grants->allowed.size(), 90u);
  std::map<std::string, int> per_service;
  for (const auto& [key, entries] : grants->allowed) {
    per_service[key.substr(0, key.find('.'))]++;
    ASSERT_EQ(entries.size(), 1u) << key;
    EXPECT_EQ(entries[0].context, PageContext::Local) << key;
    EXPECT_EQ(entries[0].windows, std::vector<std::string>{"main"}) << key;
    EXPECT_TRUE(entries[0].webviews.empty()) << key;
  }
  EXPECT_EQ(per_service, (std::map<std::string, int>{{"app", 3}, {"event", 4}, {"image", 5}, {"menu", 22},
                                                     {"path", 8}, {"resources", 1}, {"tray", 11}, {"webview", 4},
                                                     {"window", 25}, {"dialog", 5}, {"opener", 2}}));
  EXPECT_TRUE(grants->denied.empty());
}

TEST(PageGrants, ManifestsOfferTheOperationsTheGrantsAreTakenFrom) {
  std::map<std::string, std::size_t> offered;
  std::size_t total = 0;
  for (const auto& manifest : shell::builtin_service_manifests()) {
    offered[std::string(manifest.service)] = manifest.operations.size();
    if (manifest.service != "fs") total += manifest.operations.size();
  }
  EXPECT_EQ(offered["app"], 7u);
  EXPECT_EQ(offered["webview"], 16u);
  EXPECT_EQ(offered["window"], 69u);
  EXPECT_EQ(offered["opener"], 3u);
  EXPECT_EQ(total, 151u);
  EXPECT_GT(offered["fs"], 0u);  // carried, though nothing of it is granted
}

TEST(PageGrants, WhatThePageReliesOnIsGrantedAndTheRestRefused) {
  const auto grants = page_grants();
  ASSERT_TRUE(grants);
  for (const char* granted : {"event.listen", "event.unlisten", "opener.open_url", "dialog.message", "dialog.confirm",
                              "window.inner_size", "window.internal_toggle_maximize", "app.version"}) {
    EXPECT_TRUE(shell::operation_allowed(*grants, "main", PageContext::Local, granted)) << granted;
    // Only the window "main", and only its page from the embedded assets.
    EXPECT_FALSE(shell::operation_allowed(*grants, "other", PageContext::Local, granted)) << granted;
    EXPECT_FALSE(shell::operation_allowed(*grants, "main2", PageContext::Local, granted)) << granted;
    EXPECT_FALSE(shell::operation_allowed(*grants, "main", PageContext::Remote, granted)) << granted;
  }
  for (const char* refused : {"window.close", "window.set_size", "window.set_title", "window.create", "window.hide",
                              "webview.create_webview", "webview.webview_close", "app.hide", "app.set_theme",
                              "app.default_window_icon", "opener.open_path", "fs.read_file", "fs.write_file",
                              "fs.read_dir", "shell.execute"}) {
    EXPECT_FALSE(shell::operation_allowed(*grants, "main", PageContext::Local, refused)) << refused;
  }
}

TEST(PageGrants, OwnCommandsAreAlwaysLetThrough) {
  const auto grants = page_grants();
  ASSERT_TRUE(grants);
  for (const std::string_view command : OWN_COMMANDS) {
    EXPECT_FALSE(grants->allowed.contains(command)) << command;
    EXPECT_TRUE(shell::operation_allowed(*grants, "main", PageContext::Local, command)) << command;
    EXPECT_TRUE(shell::operation_allowed(*grants, "other", PageContext::Remote, command)) << command;
  }
}

TEST(PageGrants, OpenerScopeIsUrlScope) {
  const auto grants = page_grants();
  ASSERT_TRUE(grants);
  ASSERT_EQ(grants->global_scopes.size(), 1u);
  const auto& scope = grants->global_scopes.at("opener");
  std::vector<std::string_view> allow;
  for (const auto& entry : scope.allow) allow.emplace_back(entry.url);
  EXPECT_EQ(allow, (std::vector<std::string_view>{"mailto:*", "tel:*", "http://*", "https://*"}));
  EXPECT_TRUE(scope.deny.empty());

  for (const char* url : {"https://tandrel.corvale.example", "http://example.org/a?b", "mailto:help@corvale.example",
                          "tel:+861012345678"}) {
    EXPECT_TRUE(shell::url_in_scope(*grants, "opener", url)) << url;
  }
  for (const char* url : {"file:///home/user/.ssh/id_rsa", "ftp://files.example/", "javascript:alert(1)",
                          "data:text/html,hi", "tandrel://localhost/index.html", "HTTPS://EXAMPLE.ORG", ""}) {
    EXPECT_FALSE(shell::url_in_scope(*grants, "opener", url)) << url;
  }
}

}  // namespace
}  // namespace tandrel
