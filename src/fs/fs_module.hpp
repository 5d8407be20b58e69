#pragma once
// The file workspace's door: its state, commands, exit step and asset guard.
// Door for: app.

#include "dispatch/application.hpp"

namespace velsor::fs {

void install(Application& app);

}  // namespace velsor::fs
