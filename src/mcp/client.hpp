#pragma once
// Connecting one configured server (start or reach it, the initialize
// handshake, the tool list) and calling one of its tools. Every caller holds
// the registry lock for the whole operation.

#include "mcp/registry.hpp"

namespace velsor::mcp {

// Connects the first entry with this id; a success replaces the client held
// under it (ending the old one), a failure is recorded in `errors` (except
// "Server '{}' not found") and leaves any older client in place.
Status mcp_client_connect(McpRegistry& registry, const std::string& id);

// The tools/call result; a stdio server found dead is reconnected once and
// the call sent again.
Result<nlohmann::json> mcp_call_tool(McpClient& client, const std::string& tool_name, const nlohmann::json& arguments);

// Closes the client's transport (a stdio server's whole process group).
void mcp_client_shutdown(McpClient& client);

// The tools of a tools/list result; a missing list or a malformed tool gives none.
std::vector<McpToolDef> read_tool_list(const nlohmann::json& result);

}  // namespace velsor::mcp
