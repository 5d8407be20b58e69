#pragma once
// The MCP tool servers join the application: McpState, the mcp_* commands,
// the reader of McpServerConfig, the connection pass and health monitor once
// the window is ready, and the closing of every server at exit.
// Door for: app.

#include "dispatch/application.hpp"

namespace velsor::mcp {

void install(Application& app);

}  // namespace velsor::mcp
