#pragma once
// The assistant's built-in tools join the engine's registry.
// Door for: app.

#include "dispatch/application.hpp"

namespace velsor::ai::tools {

// Needs the engine's AiToolRegistryState: install after the engine.
void install(Application& app);

}  // namespace velsor::ai::tools
