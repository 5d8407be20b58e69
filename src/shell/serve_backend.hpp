#pragma once
// Headless backend: the same page, commands and events over HTTP on a loopback
// address, for the browser and command-level tests.

#include "app_config/app_context.hpp"
#include "shell/shell.hpp"

namespace velsor::shell {

int run_serve_backend(const app_config::AppContext& context, const ShellOptions& options, ShellHooks hooks);

}  // namespace velsor::shell
