/*
 * Decides which plugin operations the page may call. The grants are written per service, and
 * build() flattens them into one set of full names, so that a check is a single lookup. An
 * operation missing from the set is refused, which makes the table a pure allow list: there are no
 * wildcards and no deny entries.
 */
#include "app_config/capability.hpp"

#include <fmt/format.h>

#include <array>

namespace velsor::app_config {
namespace {

// The initializer_list only refers to its elements. They last because granted_sets is a namespace
// constant initialized in place; a grant assigned from a braced list at run time would be left
// dangling.
struct ServiceGrant {
    std::string_view service;
    std::initializer_list<std::string_view> operations;
};

// The default set of every granted service, expanded. The window-state plugin is
// registered but deliberately absent: it keeps the window's state by itself.
const std::array<ServiceGrant, 12> granted_sets{{
    {"app", {"name", "version", "identifier", "bundle_type", "shell_version", "register_listener", "remove_listener"}},
    {"dialog", {"ask", "confirm", "message", "open", "save"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"image", {"new", "from_bytes", "from_path", "rgba", "size"}},
    {"menu",
     {"new", "create_default", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup", "text",
      "set_text", "is_enabled", "set_enabled", "is_checked", "set_checked", "set_accelerator", "set_icon",
      "set_as_app_menu", "set_as_window_menu", "set_as_help_menu_for_nsapp", "set_as_windows_menu_for_nsapp"}},
    {"path", {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"}},
    {"process", {"exit", "restart"}},
    {"resources", {"close"}},
    {"tray",
     {"new", "get_by_id", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu", "set_show_menu_on_left_click",
      "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
    {"updater", {"check", "download", "install", "download_and_install"}},
    {"webview", {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"}},
    {"window",
     {"available_monitors", "current_monitor", "primary_monitor", "monitor_from_point", "cursor_position",
      "get_all_windows", "inner_position", "outer_position", "inner_size", "outer_size", "scale_factor", "theme",
      "title", "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused", "is_fullscreen",
      "is_maximizable", "is_maximized", "is_minimizable", "is_minimized", "is_resizable", "is_visible",
      "toggle_maximize"}},
}};

}  // namespace

// The service "dialog" with "open" becomes "plugin:dialog|open", the exact spelling allows() has
// to be asked with.
CapabilityTable CapabilityTable::build() {
    CapabilityTable table;
    for (const auto& grant : granted_sets)
        for (auto op : grant.operations) table.m_allowed.insert(fmt::format("plugin:{}|{}", grant.service, op));
    return table;
}

// The origin is tested first, so a call from another window or from foreign content is refused
// even for a granted name. A table not made by build() is empty and allows nothing.
bool CapabilityTable::allows(std::string_view operation, const CallOrigin& origin) const {
    if (origin.window_label != "main" || !origin.local_content) return false;
    return m_allowed.contains(std::string(operation));
}

std::string acl_refusal(std::string_view operation) { return fmt::format("Command {} not allowed by ACL", operation); }

}  // namespace velsor::app_config
