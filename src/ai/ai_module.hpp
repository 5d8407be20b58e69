#pragma once
// The assistant's door: its configuration commands and the two service checks.
// It needs the chat records installed first (install_records).
// Door for: app.

#include "dispatch/application.hpp"

namespace velsor::ai {

void install(Application& app);

}  // namespace velsor::ai
