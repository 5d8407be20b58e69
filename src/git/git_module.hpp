#pragma once
// Git's door: its commands, on the Git lane.
// Door for: app.

#include "dispatch/application.hpp"

namespace velsor::git {

void install(Application& app);

}  // namespace velsor::git
