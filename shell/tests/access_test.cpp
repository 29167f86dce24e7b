// The framework's access check: wildcards, allowed and denied entries, contexts and URL scopes.
#include <gtest/gtest.h>

#include "tandrel/shell/access.hpp"

namespace tandrel {
namespace {

using shell::AccessTable;
using shell::GrantEntry;
using shell::PageContext;

TEST(Wildcard, ShellStyleMatching) {
  const struct {
    const char* pattern;
    const char* text;
    bool match;
  } cases[] = {
      {"main", "main", true},           {"main", "main2", false},        {"main", "mai", false},
      {"main", "Main", false},          {"", "", true},                  {"", "x", false},
      {"*", "", true},                  {"*", "anything at all", true},  {"m*", "main", true},
      {"*n", "main", true},             {"m*n", "mn", true},             {"m*n", "mainx", false},
      {"a*b*c", "aXbYbZc", true},       {"a*b*c", "aXcYb", false},       {"?", "x", true},
      {"?", "", false},                 {"m??n", "main", true},          {"**", "x", true},
      {"https://*", "https://tandrel.corvale.example", true},
      {"https://*", "http://tandrel.corvale.example", false},
      {"https://*", "https:", false},   {"https://*", "xhttps://a", false},
      {"mailto:*", "mailto:someone@example.com", true},
      {"tel:*", "tel:+441234", true},   {"tel:*", "telnet://host", false},
  };
  // Each failure prints the pattern and the text, which names the failing row among the many
  // cases.
  for (const auto& c : cases) EXPECT_EQ(shell::wildcard_match(c.pattern, c.text), c.match) << c.pattern << " ~ " << c.text;
}

// Each entry serves one rule checked below. "main" is an exact label and "side-*" a label pattern.
// "*" paired with a denial for "main" shows a denial overriding a wider grant. "app.version" is
// granted to remote pages only. The "opener" scope puts a narrower deny under a broad https allow.
AccessTable sample_table() {
  AccessTable table;
  table.allowed["event.listen"] = {GrantEntry{PageContext::Local, {"main"}, {}}};
  table.allowed["window.title"] = {GrantEntry{PageContext::Local, {"side-*"}, {}}};
  table.allowed["window.close"] = {GrantEntry{PageContext::Local, {"*"}, {}}};
  table.denied["window.close"] = {GrantEntry{PageContext::Local, {"main"}, {}}};
  table.allowed["app.version"] = {GrantEntry{PageContext::Remote, {"main"}, {}}};
  table.global_scopes["opener"].allow = {{"https://*"}, {"mailto:*"}};
  table.global_scopes["opener"].deny = {{"https://blocked.example/*"}};
  return table;
}

// A built-in operation passes only when an allowed entry matches both the window label and the
// page context and no denied entry matches. Names compare whole and case-sensitively, so
// "event.listen.extra" and "EVENT.listen" are refused.
TEST(Access, BuiltinOperationsNeedAMatchingGrant) {
  const AccessTable table = sample_table();
  const struct {
    const char* window;
    PageContext context;
    const char* name;
    bool allowed;
  } cases[] = {
      {"main", PageContext::Local, "event.listen", true},
      {"other", PageContext::Local, "event.listen", false},     // another window label
      {"main", PageContext::Remote, "event.listen", false},     // a page not from the assets
      {"main", PageContext::Local, "event.emit", false},        // not granted at all
      {"main", PageContext::Local, "fs.read_file", false},
      {"side-1", PageContext::Local, "window.title", true},
      {"main", PageContext::Local, "window.title", false},
      {"side-1", PageContext::Local, "window.close", true},
      {"main", PageContext::Local, "window.close", false},      // denied wins over allowed
      {"main", PageContext::Local, "app.version", false},       // granted to remote pages only
      {"main", PageContext::Remote, "app.version", true},
      {"main", PageContext::Local, "event.listen.extra", false},
      {"main", PageContext::Local, "EVENT.listen", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shell::operation_allowed(table, c.window, c.context, c.name), c.allowed) << c.window << " " << c.name;
  }
}

// Only names that count as built-in operations are checked against the table. The program's own
// commands pass even with an empty table on a remote page, while "event.listen" fails there.
TEST(Access, NamesWithoutAServiceAreTheProgramsOwnAndAlwaysPass) {
  const AccessTable empty;
  for (const char* name : {"bootstrap", "start_scan", "no_such_command"}) {
    EXPECT_FALSE(shell::is_builtin_operation(name));
    EXPECT_TRUE(shell::operation_allowed(empty, "any-window", PageContext::Remote, name)) << name;
  }
  // A dot at either end names no service or no operation; it is no built-in either.
  for (const char* name : {".listen", "event.", "."}) EXPECT_FALSE(shell::is_builtin_operation(name)) << name;
  EXPECT_TRUE(shell::is_builtin_operation("event.listen"));
  EXPECT_FALSE(shell::operation_allowed(empty, "main", PageContext::Local, "event.listen"));
}

TEST(Access, UrlScopeAllowsMatchesAndHonoursDenials) {
  const AccessTable table = sample_table();
  EXPECT_TRUE(shell::url_in_scope(table, "opener", "https://tandrel.corvale.example"));
  EXPECT_TRUE(shell::url_in_scope(table, "opener", "mailto:a@b.example"));
  EXPECT_FALSE(shell::url_in_scope(table, "opener", "https://blocked.example/page"));
  EXPECT_FALSE(shell::url_in_scope(table, "opener", "file:///etc/passwd"));
  EXPECT_FALSE(shell::url_in_scope(table, "opener", "javascript:alert(1)"));
  EXPECT_FALSE(shell::url_in_scope(table, "dialog", "https://tandrel.corvale.example"));  // no scope: nothing
}

}  // namespace
}  // namespace tandrel
