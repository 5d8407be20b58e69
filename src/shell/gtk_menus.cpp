// The native menu bar: built from the application's menu model, with
// accelerators; predefined items are carried out here, the others reported by id.

#include "shell/gtk_window.hpp"

#include <algorithm>

namespace velsor::shell {
namespace {

// The shell's own texts and keys for predefined items that come without them.
std::pair<const char*, const char*> predefined_defaults(MenuItem::Role role) {
    using R = MenuItem::Role;
    switch (role) {
        case R::Undo: return {"_Undo", "CmdOrCtrl+Z"};
        case R::Redo: return {"_Redo", "CmdOrCtrl+Shift+Z"};
        case R::Cut: return {"Cu_t", "CmdOrCtrl+X"};
        case R::Copy: return {"_Copy", "CmdOrCtrl+C"};
        case R::Paste: return {"_Paste", "CmdOrCtrl+V"};
        case R::SelectAll: return {"Select _All", "CmdOrCtrl+A"};
        case R::Minimize: return {"Mi_nimize", ""};
        case R::Maximize: return {"Ma_ximize", ""};
        case R::Fullscreen: return {"Toggle _Full Screen", "F11"};
        case R::CloseWindow: return {"_Close Window", "CmdOrCtrl+W"};
        case R::Quit: return {"_Quit", "CmdOrCtrl+Q"};
        case R::Hide: return {"_Hide", ""};
        case R::About: return {"_About", ""};
        default: return {"", ""};
    }
}

}  // namespace

std::expected<void, std::string> MainWindow::set_menu(MenuModel model, std::function<void(const std::string&)> on_activate) {
    return m_loop_calls.run<std::expected<void, std::string>>([&]() -> std::expected<void, std::string> {
        m_on_menu = std::move(on_activate);
        m_menu = std::move(model);
        build_menu_bar();
        return {};
    }, std::unexpected(std::string("The window is closing")));
}

void MainWindow::build_menu_bar() {
    if (m_menubar) gtk_widget_destroy(m_menubar);
    m_menubar = gtk_menu_bar_new();
    for (const auto& sub : m_menu.submenus) gtk_menu_shell_append(GTK_MENU_SHELL(m_menubar), build_item(sub));
    gtk_box_pack_start(GTK_BOX(m_box), m_menubar, FALSE, FALSE, 0);
    gtk_box_reorder_child(GTK_BOX(m_box), m_menubar, 0);
    gtk_widget_show_all(m_menubar);
    gtk_widget_set_sensitive(m_menubar, !m_page_modal);
}

// A dialog of the page is modal for the whole window, as a dialog window of
// the toolkit would be: an accelerator fires before the page sees its key, so
// the menu bar itself is made insensitive, which GTK asks of every item's
// accelerator too (an item of a menu can act only when the item it hangs from
// can).
void MainWindow::set_page_modal(bool modal) {
    m_page_modal = modal;
    if (m_menubar) gtk_widget_set_sensitive(m_menubar, !modal);
}

GtkWidget* MainWindow::build_item(const MenuItem& given) {
    if (given.kind == MenuItem::Kind::Separator) return gtk_separator_menu_item_new();
    MenuItem item = given;
    if (item.kind == MenuItem::Kind::Predefined) {
        auto [label, accelerator] = predefined_defaults(item.role);
        if (item.label.empty()) item.label = label;
        if (item.accelerator.empty()) item.accelerator = accelerator;
    }
    GtkWidget* widget = gtk_menu_item_new_with_mnemonic(item.label.c_str());
    if (item.kind == MenuItem::Kind::Submenu) {
        GtkWidget* menu = gtk_menu_new();
        gtk_menu_set_accel_group(GTK_MENU(menu), m_accel);
        for (const auto& child : item.children) gtk_menu_shell_append(GTK_MENU_SHELL(menu), build_item(child));
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), menu);
        return widget;
    }
    guint key = 0;
    GdkModifierType mods = static_cast<GdkModifierType>(0);
    if (!item.accelerator.empty()) {
        auto acc = parse_accelerator(item.accelerator);
        std::string name = acc.key;
        if (name == "Plus" || name == "=") name = "equal";
        if (name == "-") name = "minus";
        if (name == ",") name = "comma";
        if (name == "/") name = "slash";
        key = gdk_keyval_from_name(name.c_str());
        if (key != GDK_KEY_VoidSymbol && name.size() == 1) key = gdk_keyval_to_lower(key);
        if (acc.primary) mods = static_cast<GdkModifierType>(mods | GDK_CONTROL_MASK);
        if (acc.shift) mods = static_cast<GdkModifierType>(mods | GDK_SHIFT_MASK);
        if (acc.alt) mods = static_cast<GdkModifierType>(mods | GDK_MOD1_MASK);
    }
    bool editing = item.kind == MenuItem::Kind::Predefined &&
                   (item.role == MenuItem::Role::Undo || item.role == MenuItem::Role::Redo || item.role == MenuItem::Role::Cut ||
                    item.role == MenuItem::Role::Copy || item.role == MenuItem::Role::Paste || item.role == MenuItem::Role::SelectAll);
    if (key && key != GDK_KEY_VoidSymbol) {
        if (editing) {
            // Shown only: the page (and the terminal in it) handles these keys itself.
            GtkWidget* label = gtk_bin_get_child(GTK_BIN(widget));
            gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, mods);
        } else {
            gtk_widget_add_accelerator(widget, "activate", m_accel, key, mods, GTK_ACCEL_VISIBLE);
        }
    }
    auto* data = new std::pair<MainWindow*, MenuItem>(this, item);
    g_signal_connect_data(widget, "activate", to_gcallback(+[](GtkMenuItem*, gpointer p) {
                              auto* d = static_cast<std::pair<MainWindow*, MenuItem>*>(p);
                              d->first->activate(d->second);
                          }),
                          data, +[](gpointer p, GClosure*) { delete static_cast<std::pair<MainWindow*, MenuItem>*>(p); },
                          static_cast<GConnectFlags>(0));
    return widget;
}

void MainWindow::activate(const MenuItem& item) {
    using R = MenuItem::Role;
    if (item.kind == MenuItem::Kind::Predefined) {
        switch (item.role) {
            case R::Undo: return webkit_web_view_execute_editing_command(m_view, WEBKIT_EDITING_COMMAND_UNDO);
            case R::Redo: return webkit_web_view_execute_editing_command(m_view, WEBKIT_EDITING_COMMAND_REDO);
            case R::Cut: return webkit_web_view_execute_editing_command(m_view, WEBKIT_EDITING_COMMAND_CUT);
            case R::Copy: return webkit_web_view_execute_editing_command(m_view, WEBKIT_EDITING_COMMAND_COPY);
            case R::Paste: return webkit_web_view_execute_editing_command(m_view, WEBKIT_EDITING_COMMAND_PASTE);
            case R::SelectAll: return webkit_web_view_execute_editing_command(m_view, WEBKIT_EDITING_COMMAND_SELECT_ALL);
            case R::Minimize: return gtk_window_iconify(GTK_WINDOW(m_window));
            case R::Maximize: return toggle_maximize();
            case R::Fullscreen: {
                GdkWindow* gdk = gtk_widget_get_window(m_window);
                if (gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN)) gtk_window_unfullscreen(GTK_WINDOW(m_window));
                else gtk_window_fullscreen(GTK_WINDOW(m_window));
                return;
            }
            case R::CloseWindow:
            case R::Quit: return begin_exit(0, false);
            case R::Hide: return gtk_window_iconify(GTK_WINDOW(m_window));
            case R::About: return show_about(item.about.value_or(AboutInfo{m_context.config.product_name, m_context.config.version, "", "", ""}));
            default: break;
        }
    }
    if (m_on_menu && !item.id.empty()) m_on_menu(item.id);
}

// GTK tries a window's accelerators before the focused widget sees the key, so
// a shell's Ctrl+W would close the window. While the page's focus is in a part
// that takes its own keys, a key with Ctrl goes to the page first. The view
// takes every key at once and, when the page did not use it, hands the same
// event back through the loop later: that one goes the usual way, so a key the
// page leaves alone still reaches the menu.
gboolean MainWindow::on_key_press(GtkWidget*, GdkEventKey* event, gpointer self) {
    // More than a typist gets ahead of the page.
    constexpr size_t kKeysInFlight = 16;
    auto* w = static_cast<MainWindow*>(self);
    if (!w->m_page_keys_first || !(event->state & GDK_CONTROL_MASK)) return FALSE;
    KeySeen key{event->time, event->keyval, event->hardware_keycode, event->state};
    auto& offered = w->m_offered_keys;
    if (auto back = std::find(offered.begin(), offered.end(), key); back != offered.end()) {
        offered.erase(back);
        return FALSE;
    }
    offered.push_back(key);
    if (offered.size() > kKeysInFlight) offered.pop_front();
    if (gtk_window_propagate_key_event(GTK_WINDOW(w->m_window), event)) return TRUE;
    std::erase(offered, key);
    return FALSE;
}

void MainWindow::show_about(const AboutInfo& info) {
    GtkWidget* dialog = gtk_about_dialog_new();
    auto* about = GTK_ABOUT_DIALOG(dialog);
    gtk_about_dialog_set_program_name(about, info.name.c_str());
    gtk_about_dialog_set_version(about, info.version.c_str());
    if (!info.copyright.empty()) gtk_about_dialog_set_copyright(about, info.copyright.c_str());
    if (!info.website.empty()) gtk_about_dialog_set_website(about, info.website.c_str());
    if (!info.website_label.empty()) gtk_about_dialog_set_website_label(about, info.website_label.c_str());
    gtk_window_set_transient_for(GTK_WINDOW(dialog), GTK_WINDOW(m_window));
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
}

}  // namespace velsor::shell
