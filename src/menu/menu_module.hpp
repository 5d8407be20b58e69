#pragma once
// The application menu's door: it is built in set-up, before anything reacts to Ready.
// Door for: app.

#include "dispatch/application.hpp"

namespace velsor::menu {

void install(Application& app);

}  // namespace velsor::menu
