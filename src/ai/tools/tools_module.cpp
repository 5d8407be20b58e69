/*
 * Takes the tool registry from the application's states and registers the built-in tools there.
 */
#include "ai/tools/tools_module.hpp"

#include "ai/tool/tool.hpp"
#include "ai/tools/builtin_tools.hpp"

namespace velsor::ai::tools {

void install(Application& app) { register_builtin_tools(app.states().get<AiToolRegistryState>().registry()); }

}  // namespace velsor::ai::tools
