#include "tandrel/shell/manifests.hpp"

#include <algorithm>
#include <array>

namespace tandrel::shell {

namespace {

using Names = std::string_view;

constexpr Names app_ops[] = {"name", "version", "framework_version", "show", "hide", "set_theme",
                             "default_window_icon"};
constexpr Names app_default[] = {"name", "version", "framework_version"};

constexpr Names event_ops[] = {"listen", "unlisten", "emit", "emit_to"};

constexpr Names image_ops[] = {"new", "from_bytes", "from_path", "rgba", "size"};

constexpr Names menu_ops[] = {"new",         "append",          "prepend",
                              "insert",      "remove",          "remove_at",
                              "items",       "get",             "popup",
                              "create_default", "set_as_app_menu", "set_as_window_menu",
                              "text",        "set_text",        "is_enabled",
                              "set_enabled", "set_accelerator", "set_as_windows_menu_for_nsapp",
                              "set_as_help_menu_for_nsapp", "is_checked", "set_checked",
                              "set_icon"};

constexpr Names path_ops[] = {"resolve_directory", "resolve", "normalize",  "join",
                              "dirname",           "extname", "basename", "is_absolute"};

constexpr Names resources_ops[] = {"close"};

constexpr Names tray_ops[] = {"new",         "get_by_id", "remove_by_id",      "set_icon",
                              "set_menu",    "set_tooltip", "set_title",       "set_visible",
                              "set_temp_dir_path", "set_icon_as_template", "set_show_menu_on_left_click"};

constexpr Names webview_ops[] = {"get_all_webviews",  "webview_position",      "webview_size",
                                 "internal_toggle_devtools", "create_webview", "create_webview_window",
                                 "webview_close",     "webview_show",          "webview_hide",
                                 "set_webview_size",  "set_webview_position",  "set_webview_focus",
                                 "set_webview_zoom",  "set_webview_background_color", "reparent",
                                 "clear_all_browsing_data"};
constexpr Names webview_default[] = {"get_all_webviews", "webview_position", "webview_size",
                                     "internal_toggle_devtools"};

// The read-only window queries come first; they are the default set.
constexpr Names window_ops[] = {
    "get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size", "outer_size",
    "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated", "is_resizable",
    "is_maximizable", "is_minimizable", "is_closable", "is_visible", "is_enabled", "title",
    "current_monitor", "primary_monitor", "monitor_from_point", "available_monitors", "cursor_position",
    "theme", "internal_toggle_maximize",
    // changing, creating, closing, hiding or showing a window
    "create", "center", "request_user_attention", "set_enabled", "set_resizable", "set_maximizable",
    "set_minimizable", "set_closable", "set_title", "maximize", "unmaximize", "minimize", "unminimize",
    "show", "hide", "close", "destroy", "set_decorations", "set_shadow", "set_effects", "set_always_on_top",
    "set_always_on_bottom", "set_visible_on_all_workspaces", "set_content_protected", "set_size",
    "set_min_size", "set_max_size", "set_size_constraints", "set_position", "set_fullscreen", "set_focus",
    "set_skip_taskbar", "set_cursor_grab", "set_cursor_visible", "set_cursor_icon", "set_cursor_position",
    "set_ignore_cursor_events", "start_dragging", "start_resize_dragging", "set_progress_bar",
    "set_badge_count", "set_overlay_icon", "set_icon", "set_background_color"};
constexpr std::span<const Names> window_default{window_ops, 25};

constexpr Names dialog_ops[] = {"ask", "confirm", "message", "open", "save"};

constexpr Names fs_ops[] = {"read_file", "read_text_file", "write_file", "write_text_file", "read_dir",
                            "mkdir",     "remove",         "rename",     "copy_file",       "exists",
                            "stat"};

constexpr Names opener_ops[] = {"open_url", "reveal_item_in_dir", "open_path"};
constexpr Names opener_default[] = {"open_url", "reveal_item_in_dir"};

constexpr Names core_includes[] = {"app", "event", "image", "menu", "path", "resources", "tray", "webview", "window"};

const std::array<ServiceManifest, 13> manifests = {{
    {"core", {}, {}, {}, core_includes},
    {"app", app_ops, app_default, {}, {}},
    {"event", event_ops, event_ops, {}, {}},
    {"image", image_ops, image_ops, {}, {}},
    {"menu", menu_ops, menu_ops, {}, {}},
    {"path", path_ops, path_ops, {}, {}},
    {"resources", resources_ops, resources_ops, {}, {}},
    {"tray", tray_ops, tray_ops, {}, {}},
    {"webview", webview_ops, webview_default, {}, {}},
    {"window", window_ops, window_default, {}, {}},
    {"dialog", dialog_ops, dialog_ops, {}, {}},
    {"fs", fs_ops, {}, {}, {}},
    {"opener", opener_ops, opener_default, URL_SCOPE, {}},
}};

const ServiceManifest* find_manifest(std::span<const ServiceManifest> all, std::string_view service) {
  const auto found = std::ranges::find(all, service, &ServiceManifest::service);
  return found == all.end() ? nullptr : &*found;
}

std::expected<void, std::string> grant_default_set(std::span<const ServiceManifest> all, std::string_view service,
                                                   const GrantEntry& entry, AccessTable& table, int depth) {
  const ServiceManifest* manifest = find_manifest(all, service);
  if (manifest == nullptr || depth > 4) return std::unexpected("unknown permission: " + std::string(service) + ":default");
  for (const std::string_view included : manifest->includes) {
    if (auto done = grant_default_set(all, included, entry, table, depth + 1); !done) return done;
  }
  for (const std::string_view operation : manifest->default_set) {
    auto& entries = table.allowed[std::string(service) + "." + std::string(operation)];
    entries.push_back(entry);
  }
  if (!manifest->default_scope.empty()) {
    ScopeSet& scope = table.global_scopes[std::string(service)];
    for (const std::string_view url : manifest->default_scope) scope.allow.push_back({std::string(url)});
  }
  return {};
}

}  // namespace

std::span<const ServiceManifest> builtin_service_manifests() { return manifests; }

std::expected<AccessTable, std::string> resolve_access(std::span<const ServiceManifest> all,
                                                       const Capability& capability) {
  AccessTable table;
  const GrantEntry entry{capability.context, capability.windows, {}};
  constexpr std::string_view suffix = ":default";
  for (const std::string& permission : capability.permissions) {
    if (!permission.ends_with(suffix)) return std::unexpected("unknown permission: " + permission);
    const std::string_view service = std::string_view(permission).substr(0, permission.size() - suffix.size());
    if (auto done = grant_default_set(all, service, entry, table, 0); !done) return std::unexpected(done.error());
  }
  return table;
}

}  // namespace tandrel::shell
