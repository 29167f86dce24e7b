// Access control of the framework's built-in services: which window may call which operation.
//
// A built-in operation is named "service.operation" ("event.listen"). Any other name is one of the
// program's own commands, which no grant gates.
#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel::shell {

// Where the calling page comes from: the embedded assets, or any other address.
enum class PageContext { Local, Remote };

struct GrantEntry {
  PageContext context = PageContext::Local;
  std::vector<std::string> windows;   // wildcard patterns of window labels
  std::vector<std::string> webviews;  // wildcard patterns of web-view labels
};

// One scope entry of the URL opener's form: a wildcard pattern for the whole URL.
struct UrlScopeEntry {
  std::string url;
};

struct ScopeSet {
  std::vector<UrlScopeEntry> allow;
  std::vector<UrlScopeEntry> deny;
};

struct AccessTable {
  std::map<std::string, std::vector<GrantEntry>, std::less<>> allowed;  // operation key -> entries
  std::map<std::string, std::vector<GrantEntry>, std::less<>> denied;
  std::map<std::string, ScopeSet, std::less<>> global_scopes;  // service -> scope
};

// Shell-style wildcards: "*" any run of characters, "?" one character.
bool wildcard_match(std::string_view pattern, std::string_view text);

// True for "service.operation" names, which the grants decide.
bool is_builtin_operation(std::string_view name);

// Whether the page of the window `window_label` may call `name`: own commands always; a built-in
// operation only when an allowed entry matches the window and context and no denied entry does.
bool operation_allowed(const AccessTable& table, std::string_view window_label, PageContext context,
                       std::string_view name);

// Whether `url` lies within the service's global scope: some allow entry matches, no deny entry does.
bool url_in_scope(const AccessTable& table, std::string_view service, std::string_view url);

}  // namespace tandrel::shell
