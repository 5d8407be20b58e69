#pragma once
// Connecting one configured server (start or reach it, the initialize
// handshake, the tool list) and calling one of its tools. A connect waits for
// the server with no lock held: it is marked as connecting under the registry
// lock, the handshake runs outside it, and its outcome is recorded under the
// lock again unless a later connect or a removal of the id came in between.

#include "mcp/registry.hpp"

#include <chrono>

namespace velsor::mcp {

// The whole handshake (initialize, its notification, every page of the tool
// list) of a server that never answers ends after this.
inline constexpr auto kHandshakeLimit = std::chrono::seconds(30);
// tools/list pages followed at most; past it the list is taken as it stands.
inline constexpr size_t kMaxToolPages = 100;

struct Handshake {
    std::unique_ptr<Transport> transport;
    nlohmann::json init_result;
    std::vector<McpToolDef> tools;
};

struct PendingConnect {
    std::string id;
    uint64_t attempt = 0;
    McpServerConfig config;
};

// Lock held: takes the first entry with this id and marks it as connecting.
// Error: "Server '{}' not found" (nothing recorded).
Result<PendingConnect> begin_connect(McpRegistry& registry, const std::string& id);

// No lock held: starts or reaches the server and runs the handshake.
Result<Handshake> run_handshake(const McpServerConfig& config);

// Lock held: a success replaces the client held under the id (ending the old
// one), a failure is recorded in `errors` and leaves any older client in
// place. An attempt that was superseded records nothing; its server is ended.
Status finish_connect(McpRegistry& registry, const PendingConnect& pending, Result<Handshake> outcome);

// The three steps, the lock taken for the first and the last only.
Status mcp_client_connect(McpState& state, const std::string& id);
// The same for a caller that holds the registry for itself throughout.
Status mcp_client_connect(McpRegistry& registry, const std::string& id);

// The tools/call result; a stdio server found dead is reconnected once and
// the call sent again.
Result<nlohmann::json> mcp_call_tool(McpClient& client, const std::string& tool_name, const nlohmann::json& arguments);

// Closes the client's transport (a stdio server's whole process group).
void mcp_client_shutdown(McpClient& client);

// The tools of one tools/list page. An entry that is not a tool (no string
// name, a description that is not a string) is left out and named in the
// debug log under `server_id`; the others are kept.
// A result without a "tools" array is an error: shown as connected with no
// tools, a broken server would look like one that offers none.
Result<std::vector<McpToolDef>> read_tool_list(const nlohmann::json& result, const std::string& server_id);

}  // namespace velsor::mcp
