/*
 * Hands build_app_menu to the lifecycle as a set-up step, passing its error on.
 */
#include "menu/menu_module.hpp"

#include "menu/app_menu.hpp"

namespace velsor::menu {

void install(Application& app) {
    app.lifecycle().add_setup_step([](shell::Shell& s) { return build_app_menu(s); });
}

}  // namespace velsor::menu
