/*
 * Builds the application menu as plain data, hands it to the shell and acts on the clicks that
 * come back. Small factory functions make the items; the id given to custom() is what a click
 * later reports. handle_menu_event either passes that id to the page or opens a web or mail target
 * itself. Predefined items carry a role instead of an id and have no case here.
 */
#include "menu/app_menu.hpp"

#include <array>
#include <cstdio>

namespace velsor::menu {
namespace {

using Item = shell::MenuItem;
using Kind = Item::Kind;
using Role = Item::Role;

// A new id does nothing until it is added to forwarded_ids or given a target in handle_menu_event,
// which ignores ids it does not know.
Item custom(std::string id, std::string label, std::string accelerator = {}) {
    Item item;
    item.kind = Kind::Action;
    item.id = std::move(id);
    item.label = std::move(label);
    item.accelerator = std::move(accelerator);
    return item;
}

Item predefined(Role role) {
    Item item;
    item.kind = Kind::Predefined;
    item.role = role;
    return item;
}

Item separator() {
    Item item;
    item.kind = Kind::Separator;
    return item;
}

Item submenu(std::string label, std::vector<Item> children) {
    Item item;
    item.kind = Kind::Submenu;
    item.label = std::move(label);
    item.children = std::move(children);
    return item;
}

// The size has to follow the list: one too small does not compile, one too large adds empty
// entries, and an empty id would then be forwarded.
constexpr std::array<std::string_view, 9> forwarded_ids{"open",      "save",        "find", "settings", "dev_mode",
                                                       "shortcuts", "toggle_edit", "undo", "redo"};

}  // namespace

shell::MenuModel app_menu_model() {
    Item about = predefined(Role::About);
    about.label = "About Velsor";
    about.about = shell::AboutInfo{"Velsor", "2.7.1", "\xC2\xA9 2026 Velsor", std::string(website_url), "velsor.app"};

    shell::MenuModel model;
    // GTK has no counterpart of "Hide Others" and "Show All"; Hide minimises.
    model.submenus.push_back(submenu("Velsor", {about, separator(), custom("settings", "Settings...", "CmdOrCtrl+,"),
                                                separator(), predefined(Role::Hide), separator(), predefined(Role::Quit)}));
    model.submenus.push_back(submenu("File", {custom("open", "Open...", "CmdOrCtrl+O"), custom("save", "Save", "CmdOrCtrl+S"),
                                              separator(), predefined(Role::CloseWindow)}));
    // Undo and Redo go to the page: its editor keeps its own history, which the
    // web view's editing commands do not reach. They carry no accelerator, so
    // Ctrl+Z stays with whatever has the focus in the page (editor, field, terminal).
    model.submenus.push_back(submenu("Edit", {custom("undo", "Undo"), custom("redo", "Redo"), separator(), predefined(Role::Cut),
                                              predefined(Role::Copy), predefined(Role::Paste), predefined(Role::SelectAll)}));
    model.submenus.push_back(submenu("View", {custom("find", "Find in Document", "CmdOrCtrl+F"),
                                              custom("toggle_edit", "Toggle Edit Mode", "CmdOrCtrl+E"), separator(),
                                              custom("dev_mode", "Developer Mode", "CmdOrCtrl+D"), separator(),
                                              predefined(Role::Fullscreen)}));
    model.submenus.push_back(submenu("Window", {predefined(Role::Minimize), predefined(Role::Maximize), separator(),
                                                predefined(Role::CloseWindow)}));
    // `website` and `feedback` are not in forwarded_ids: their clicks open a target outside the
    // page, while `shortcuts` goes to the page.
    model.submenus.push_back(submenu("Help", {custom("website", "Velsor Website"), custom("feedback", "Send Feedback..."),
                                              separator(), custom("shortcuts", "Keyboard Shortcuts", "CmdOrCtrl+/")}));
    return model;
}

std::expected<void, std::string> build_app_menu(shell::Shell& shell) {
    // The callback holds the shell by reference, so it must not be called after the shell is gone.
    return shell.set_menu(app_menu_model(), [&shell](const std::string& id) { handle_menu_event(shell, id); });
}

void handle_menu_event(shell::Shell& shell, std::string_view id) {
    // A click on Save, for example, reaches the page as the event `menu-action` with the string
    // `save`.
    for (auto forwarded : forwarded_ids)
        if (id == forwarded) return shell.emit("menu-action", shell::Json(std::string(id)));
    std::string_view target = id == "website" ? website_url : id == "feedback" ? feedback_url : std::string_view{};
    // An id that matches nothing leaves the target empty and ends here without a message.
    if (target.empty()) return;
    // A failure to start the browser or mail program has no effect beyond this line.
    if (auto opened = shell.open_with_system(std::string(target)); !opened)
        std::fprintf(stderr, "[menu] could not open %.*s: %s\n", static_cast<int>(target.size()), target.data(),
                     opened.error().c_str());
}

}  // namespace velsor::menu
