// The service manifests and the resolution of a capability into an access table.
#include <gtest/gtest.h>

#include <set>

#include "tandrel/shell/manifests.hpp"

namespace tandrel {
namespace {

TEST(Manifests, EachServiceOffersDistinctOperations) {
  const auto manifests = shell::builtin_service_manifests();
  std::set<std::string_view> services;
  for (const auto& manifest : manifests) {
    EXPECT_TRUE(services.insert(manifest.service).second) << manifest.service;
    const std::set<std::string_view> offered(manifest.operations.begin(), manifest.operations.end());
    EXPECT_EQ(offered.size(), manifest.operations.size()) << manifest.service << " repeats an operation";
    for (const auto op : manifest.default_set) EXPECT_TRUE(offered.contains(op)) << manifest.service << "." << op;
  }
  EXPECT_EQ(services, (std::set<std::string_view>{"core", "app", "event", "image", "menu", "path", "resources",
                                                  "tray", "webview", "window", "dialog", "fs", "opener"}));
}

TEST(Manifests, ResolvingGrantsTheDefaultSetsToTheNamedWindows) {
  const shell::Capability capability{shell::PageContext::Local, {"side"}, {"event:default", "opener:default"}};
  const auto table = shell::resolve_access(shell::builtin_service_manifests(), capability);
  ASSERT_TRUE(table) << table.error();
  std::set<std::string> keys;
  for (const auto& [key, entries] : table->allowed) {
    keys.insert(key);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].windows, std::vector<std::string>{"side"});
  }
  EXPECT_EQ(keys, (std::set<std::string>{"event.emit", "event.emit_to", "event.listen", "event.unlisten",
                                         "opener.open_url", "opener.reveal_item_in_dir"}));
  EXPECT_TRUE(table->denied.empty());
  ASSERT_TRUE(table->global_scopes.contains("opener"));
  EXPECT_EQ(table->global_scopes.at("opener").allow.size(), 4u);
}

TEST(Manifests, UnknownPermissionIsAnError) {
  for (const char* permission : {"nothing:default", "event:everything", "event"}) {
    const shell::Capability capability{shell::PageContext::Local, {"main"}, {permission}};
    const auto table = shell::resolve_access(shell::builtin_service_manifests(), capability);
    ASSERT_FALSE(table) << permission;
    EXPECT_NE(table.error().find(permission), std::string::npos) << table.error();
  }
}

}  // namespace
}  // namespace tandrel
