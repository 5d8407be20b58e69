#pragma once
// The assistant's door: its configuration commands and the two service checks.
// Only start-up includes this; it needs the chat records installed first (install_records).

#include "dispatch/application.hpp"

namespace velsor::ai {

void install(Application& app);

}  // namespace velsor::ai
