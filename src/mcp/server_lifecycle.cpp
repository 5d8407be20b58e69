#include "mcp/server_lifecycle.hpp"

#include "mcp/client.hpp"

#include <mutex>

namespace velsor::mcp {

std::vector<std::string> collect_enabled_mcp_server_ids(const std::vector<McpServerConfig>& configs) {
    std::vector<std::string> ids;
    for (const auto& c : configs) {
        if (c.enabled) ids.push_back(c.id);
    }
    return ids;
}

std::vector<McpToolRow> collect_mcp_tools(const McpRegistry& registry) {
    std::vector<McpToolRow> rows;
    for (const auto& [id, client] : registry.clients) {
        for (const auto& t : client->tools) rows.push_back({id, t.name, t.description, t.input_schema});
    }
    return rows;
}

namespace {

// The handshakes one after another with the lock released; each outcome is
// recorded as it comes, so the list shows the others as connecting meanwhile.
void connect_each(McpState& state, std::vector<PendingConnect> pending) {
    for (auto& p : pending) {
        auto outcome = run_handshake(p.config);
        std::lock_guard guard(state.lock());
        (void)finish_connect(state.registry(), p, std::move(outcome));  // a failure is recorded in `errors`
    }
}

}  // namespace

void mcp_connect_all(McpState& state) {
    std::vector<PendingConnect> pending;
    {
        std::lock_guard guard(state.lock());
        auto& registry = state.registry();
        for (const auto& id : collect_enabled_mcp_server_ids(registry.configs)) {
            if (auto p = begin_connect(registry, id)) pending.push_back(std::move(*p));
        }
    }
    connect_each(state, std::move(pending));
}

bool mcp_health_check(McpState& state) {
    std::vector<PendingConnect> pending;
    std::vector<std::string> dead;
    {
        std::lock_guard guard(state.lock());
        auto& registry = state.registry();
        for (const auto& [id, client] : registry.clients) {
            if (!client->transport->is_http() && !client->transport->is_alive()) dead.push_back(id);
        }
        for (const auto& id : dead) {
            auto node = registry.clients.extract(id);
            if (node) mcp_client_shutdown(*node.mapped());
            if (auto p = begin_connect(registry, id)) pending.push_back(std::move(*p));
        }
    }
    connect_each(state, std::move(pending));
    return !dead.empty();
}

void mcp_shutdown_all(McpState& state, bool wait_for_lock) {
    if (wait_for_lock) {
        state.lock().lock();
    } else if (!state.lock().try_lock()) {
        process::kill_all_running();
        return;
    }
    std::lock_guard guard(state.lock(), std::adopt_lock);
    auto& registry = state.registry();
    for (auto& [id, client] : registry.clients) mcp_client_shutdown(*client);
    registry.clients.clear();
}

}  // namespace velsor::mcp
