#pragma once
// One MCP server entry (`McpServerConfig`) as the page and the server list send it.

#include "dispatch/record_reading.hpp"

namespace velsor::mcp {

// The name the decoder is registered under.
inline constexpr std::string_view kMcpServerConfigRecord = "McpServerConfig";

const velsor::RecordSpec& mcp_server_config_spec();
Result<velsor::RecordJson> decode_mcp_server_config(const nlohmann::json& value);

}  // namespace velsor::mcp
