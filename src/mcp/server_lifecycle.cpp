#include "mcp/server_lifecycle.hpp"

#include "mcp/client.hpp"

#include <fmt/format.h>

#include <mutex>
#include <thread>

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

// Every handshake at once, each on a thread of its own with the lock
// released, so a server that never answers delays none of the others; each
// outcome is recorded as it comes, and `on_recorded` told of it one at a time.
void connect_each(McpState& state, std::vector<PendingConnect> pending, const std::function<void()>& on_recorded) {
    std::mutex told;
    auto connect = [&](PendingConnect& p) {
        Result<Handshake> outcome = fail("the connection could not be started");
        try {
            outcome = run_handshake(p.config);
        } catch (const std::exception& e) {
            // On a thread of its own nothing above would catch it; the server
            // must not stay marked as connecting.
            outcome = fail(fmt::format("the connection could not be started: {}", e.what()));
        }
        {
            std::lock_guard guard(state.lock());
            (void)finish_connect(state.registry(), p, std::move(outcome));  // a failure is recorded in `errors`
        }
        if (on_recorded) {
            std::lock_guard guard(told);
            on_recorded();
        }
    };
    if (pending.size() == 1) return connect(pending.front());
    std::vector<std::jthread> threads;
    threads.reserve(pending.size());
    for (auto& p : pending) threads.emplace_back([&connect, &p] { connect(p); });
}

}  // namespace

void mcp_connect_all(McpState& state, const std::function<void()>& on_recorded) {
    std::vector<PendingConnect> pending;
    {
        std::lock_guard guard(state.lock());
        auto& registry = state.registry();
        for (const auto& id : collect_enabled_mcp_server_ids(registry.configs)) {
            if (auto p = begin_connect(registry, id)) pending.push_back(std::move(*p));
        }
    }
    connect_each(state, std::move(pending), on_recorded);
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
    connect_each(state, std::move(pending), {});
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
