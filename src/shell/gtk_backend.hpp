#pragma once
// The program's window: GTK 3 with a menu bar above a WebKitGTK web view that
// shows the embedded interface.

#include "app_config/app_context.hpp"
#include "shell/shell.hpp"

namespace velsor::shell {

int run_gtk_backend(const app_config::AppContext& context, const ShellOptions& options, ShellHooks hooks);

}  // namespace velsor::shell
