#pragma once
// The assistant's door: its record readers and its configuration commands.

#include "dispatch/application.hpp"

namespace velsor::ai {

void install(Application& app);

}  // namespace velsor::ai
