#pragma once
// The application's native menu bar: six submenus, fixed at build time. Custom
// items (Undo and Redo among them) forward their id to the page as
// "menu-action"; two Help items open the web site and a feedback mail; the rest
// are the shell's predefined items.

#include "shell/shell.hpp"

#include <string_view>

namespace velsor::menu {

inline constexpr std::string_view website_url = "https://velsor.app";
inline constexpr std::string_view feedback_url = "mailto:feedback@velsor.app?subject=Velsor%20Feedback";

shell::MenuModel app_menu_model();

// Installs the menu; the shell's error when it cannot.
std::expected<void, std::string> build_app_menu(shell::Shell& shell);

// What a chosen item does; ids are compared whole and case-sensitively.
void handle_menu_event(shell::Shell& shell, std::string_view id);

}  // namespace velsor::menu
