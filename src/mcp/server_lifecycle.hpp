#pragma once
// What carries the clients through a run: the connection pass at start, the
// health check of stdio servers, the closing of every client at exit, and the
// read-only views the commands answer with. Each takes the registry lock,
// and releases it while a server is waited for.

#include "mcp/registry.hpp"

#include <atomic>
#include <functional>

namespace velsor::mcp {

struct McpToolRow {
    std::string server_id;
    std::string name;
    std::string description;
    nlohmann::json input_schema;
};

std::vector<std::string> collect_enabled_mcp_server_ids(const std::vector<McpServerConfig>& configs);
// Lock held by the caller.
std::vector<McpToolRow> collect_mcp_tools(const McpRegistry& registry);

// Connects every enabled server, all at once; `on_recorded` runs after each
// outcome is recorded (never two at a time), so a fast server's tools can be
// offered while a slow one is still starting.
void mcp_connect_all(McpState& state, const std::function<void()>& on_recorded = {});
// Reconnects every stdio server whose process ended or whose pipes failed.
// True when some server was found so.
bool mcp_health_check(McpState& state);
// Closes every client. At exit the lock is not waited for: when an operation
// holds it, every server's process group is killed instead.
void mcp_shutdown_all(McpState& state, bool wait_for_lock = true);

}  // namespace velsor::mcp
