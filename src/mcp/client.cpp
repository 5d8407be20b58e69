#include "mcp/client.hpp"

#include "util/time_text.hpp"

#include <fmt/format.h>

namespace velsor::mcp {
namespace {

using nlohmann::json;

Result<std::unique_ptr<Transport>> open_transport(const McpServerConfig& config) {
    if (config.transport == McpTransportType::Http) {
        if (!config.url) return fail(std::string("HTTP transport requires a URL"));
        return make_http_transport(*config.url);
    }
    process::Command command;
    command.program = config.command;
    command.args = config.args;
    for (const auto& [key, value] : config.env) {
        // A value the secret store could not give back must not reach the child.
        if (value == kProtectedMarker) return fail(fmt::format("Cannot read protected env value {}", key));
        command.env_set.emplace_back(key, value);
    }
    auto child = process::Child::spawn(command);
    if (!child) return fail(fmt::format("Failed to spawn MCP server: {}", child.error().message));
    return make_stdio_transport(std::move(*child));
}

json initialize_params() {
    return {{"protocolVersion", "2024-11-05"},
            {"capabilities", json::object()},
            {"clientInfo", {{"name", "Velsor"}, {"version", "1.0.0"}}}};
}

struct Handshake {
    std::unique_ptr<Transport> transport;
    json init_result;
    std::vector<McpToolDef> tools;
};

// Dropping the transport on any failure ends the child it started.
Result<Handshake> handshake(const McpServerConfig& config) {
    Handshake h;
    h.transport = VELSOR_TRY(open_transport(config));
    h.init_result = VELSOR_TRY(h.transport->request("initialize", initialize_params()));
    VELSOR_TRY(h.transport->notify({{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}}));
    auto listed = VELSOR_TRY(h.transport->request("tools/list", json::object()));
    h.tools = read_tool_list(listed);
    return h;
}

}  // namespace

std::vector<McpToolDef> read_tool_list(const json& result) {
    std::vector<McpToolDef> tools;
    if (!result.is_object() || !result.contains("tools") || !result["tools"].is_array()) return tools;
    for (const auto& t : result["tools"]) {
        if (!t.is_object() || !t.contains("name") || !t["name"].is_string()) return {};
        McpToolDef def;
        def.name = t["name"].get<std::string>();
        if (t.contains("description")) {
            if (!t["description"].is_string()) return {};
            def.description = t["description"].get<std::string>();
        }
        if (t.contains("inputSchema")) def.input_schema = t["inputSchema"];
        tools.push_back(std::move(def));
    }
    return tools;
}

Status mcp_client_connect(McpRegistry& registry, const std::string& id) {
    const McpServerConfig* config = nullptr;
    for (const auto& c : registry.configs) {
        if (c.id == id) {
            config = &c;
            break;
        }
    }
    if (!config) return fail(fmt::format("Server '{}' not found", id));
    auto connected = handshake(*config);
    if (!connected) {
        registry.errors[id] = connected.error();
        return fail(connected.error());
    }
    auto client = std::make_unique<McpClient>();
    client->config = *config;
    client->transport = std::move(connected->transport);
    client->tools = std::move(connected->tools);
    client->init_result = std::move(connected->init_result);
    registry.clients[id] = std::move(client);  // the replaced client ends its server here
    registry.errors.erase(id);
    registry.last_seen[id] = unix_seconds_now();
    return {};
}

void mcp_client_shutdown(McpClient& client) {
    if (client.transport) client.transport->shutdown();
}

Result<json> mcp_call_tool(McpClient& client, const std::string& tool_name, const json& arguments) {
    const json params = {{"arguments", arguments}, {"name", tool_name}};
    auto first = client.transport->request("tools/call", params);
    if (first || client.transport->is_http() || client.transport->is_alive()) return first;
    mcp_client_shutdown(client);
    auto fresh = VELSOR_TRY(handshake(client.config));
    client.tools = std::move(fresh.tools);
    client.transport = std::move(fresh.transport);
    return client.transport->request("tools/call", params);
}

}  // namespace velsor::mcp
