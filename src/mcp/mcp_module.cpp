#include "mcp/mcp_module.hpp"

#include "ai/tool/tool.hpp"
#include "runtime/executor.hpp"
#include "util/data_dir.hpp"
#include "util/debug_log.hpp"
#include "mcp/bridge_tools.hpp"
#include "mcp/client.hpp"
#include "mcp/server_config_record.hpp"
#include "mcp/server_lifecycle.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <mutex>
#include <set>

namespace velsor::mcp {
namespace {

using nlohmann::ordered_json;

constexpr auto kHealthPeriod = std::chrono::seconds(30);

// The assistant's tools follow every change of the connected servers, so a
// removed server's tools are never offered and an added one's never missing.
// Never called with the registry lock held.
void sync_bridge_tools(const StateRegistry& states) {
    auto* tools = states.find<ai::AiToolRegistryState>();
    auto* state = states.find<McpState>();
    if (tools && state) sync_mcp_tools_to_registry(tools->registry(), *state);
}

// The health monitor: one job on a queue of its own that checks at once and
// then every 30 s until the exit step stops it.
class HealthMonitor {
public:
    void start(McpState& state, const StateRegistry& states) {
        m_queue.post({[this, &state, &states] { run(state, states); }, {}});
    }

    // At the exit, on the loop thread, which must not wait: the monitor is told
    // to stop and the servers' shutdown (up to a second each) starts as a task
    // of its own. Both are joined when the monitor is freed, before the states.
    void stop_and_shut_down(McpState& state) {
        {
            std::lock_guard guard(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        m_queue.stop();
        m_shutdown.post({[&state] { mcp_shutdown_all(state, /*wait_for_lock=*/false); }, {}});
    }

private:
    void run(McpState& state, const StateRegistry& states) {
        mcp_connect_all(state, [&states] { sync_bridge_tools(states); });
        auto next = std::chrono::steady_clock::now();
        for (;;) {
            {
                std::unique_lock guard(m_mutex);
                if (m_wake.wait_until(guard, next, [&] { return m_stopping; })) return;
            }
            if (mcp_health_check(state)) sync_bridge_tools(states);
            next += kHealthPeriod;
        }
    }

    SerialQueue m_queue{"mcp-monitor"};
    SerialQueue m_shutdown{"mcp-shutdown"};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
};

McpState& mcp_state(CommandContext& ctx) { return ctx.states.get<McpState>(); }

secrets::SecretStore store_for(const McpState& state) { return secrets::SecretStore(state.folder()); }

// The list goes to the file before it is held: a save that fails changes
// nothing. The change applies to the list in the file, which another running
// copy of the program may have changed since this one read it.
Status save(McpState& state, const std::function<void(std::vector<McpServerConfig>&)>& change,
            const std::set<std::string>& removed = {}) {
    auto store = store_for(state);
    auto saved = change_mcp_servers(state.folder(), store, change, removed);
    if (!saved) return fail(fmt::format("Failed to save MCP servers: {}", saved.error()));
    state.registry().configs = std::move(*saved);
    return {};
}

Result<std::string> null_reply(const Status& done) {
    if (!done) return fail(done.error());
    return std::string("null");
}

std::vector<McpServerConfig> without(const std::vector<McpServerConfig>& configs, const std::string& id) {
    std::vector<McpServerConfig> kept;
    std::ranges::copy_if(configs, std::back_inserter(kept), [&](const McpServerConfig& c) { return c.id != id; });
    return kept;
}

void close_client(McpRegistry& registry, const std::string& id) {
    auto node = registry.clients.extract(id);
    if (node) mcp_client_shutdown(*node.mapped());
}

// The connect waits for the server with the lock released.
Status connect_outside_lock(McpState& state, std::unique_lock<FairMutex>& held, const std::string& id) {
    auto pending = begin_connect(state.registry(), id);
    held.unlock();
    if (!pending) return fail(pending.error());
    auto outcome = run_handshake(pending->config);
    held.lock();
    return finish_connect(state.registry(), *pending, std::move(outcome));
}

// The error is a save that failed: nothing was added. A server saved that
// then could not start is added all the same (it is listed, and started
// again by the monitor and by Restart): the answer says so and why.
Result<Status> add_server(McpState& state, const McpServerConfig& config) {
    std::unique_lock held(state.lock());
    VELSOR_TRY(save(state, [&](std::vector<McpServerConfig>& configs) {
        configs = without(configs, config.id);
        configs.push_back(config);
    }));
    if (!config.enabled) return Status{};
    return connect_outside_lock(state, held, config.id);
}

using T = ArgType;
using R = ResultForm;
constexpr RunKind K = RunKind::Task;

constexpr ArgSpec kMcpAdd[] = {{"McpState", T::State}, {"config", T::Record, kMcpServerConfigRecord}};
constexpr ArgSpec kMcpId[] = {{"McpState", T::State}, {"id", T::Text}};
constexpr ArgSpec kMcp[] = {{"McpState", T::State}};
constexpr ArgSpec kApp[] = {{"app", T::AppHandle}};

constexpr CommandSpec kCommands[] = {
    {"sync_mcp_tools", kApp, R::None, K},
    {"mcp_add_server", kMcpAdd, R::Record, K},
    {"mcp_remove_server", kMcpId, R::None, K},
    {"mcp_restart_server", kMcpId, R::None, K},
    {"mcp_list_servers", kMcp, R::RecordList, K},
    {"mcp_list_tools", kMcp, R::RecordList, K},
    {"mcp_tool_logs", kMcp, R::RecordList, K},
};

// {"started": whether it runs now, "error": why it could not start, or null}
// (a disabled server is saved and not started, without an error).
Result<std::string> mcp_add_server(CommandContext& ctx, const Arguments& args) {
    const McpServerConfig config = config_from_record(*args.record("config"));
    auto saved = add_server(mcp_state(ctx), config);
    sync_bridge_tools(ctx.states);
    if (!saved) return fail(saved.error());
    ordered_json out = ordered_json::object();
    out["started"] = config.enabled && saved->has_value();
    out["error"] = saved->has_value() ? ordered_json(nullptr) : ordered_json(saved->error());
    return write_json(out);
}

Status remove_server(McpState& state, const std::string& id) {
    std::lock_guard guard(state.lock());
    auto& registry = state.registry();
    VELSOR_TRY(save(state, [&](std::vector<McpServerConfig>& configs) { configs = without(configs, id); }, {id}));
    close_client(registry, id);
    registry.connecting.erase(id);  // a connect under way is not recorded
    registry.errors.erase(id);
    registry.last_seen.erase(id);
    return {};
}

Result<std::string> mcp_remove_server(CommandContext& ctx, const Arguments& args) {
    auto done = remove_server(mcp_state(ctx), args.text("id"));
    sync_bridge_tools(ctx.states);
    return null_reply(done);
}

Status restart_server(McpState& state, const std::string& id) {
    std::unique_lock held(state.lock());
    auto& registry = state.registry();
    close_client(registry, id);
    registry.errors.erase(id);
    return connect_outside_lock(state, held, id);
}

Result<std::string> mcp_restart_server(CommandContext& ctx, const Arguments& args) {
    auto done = restart_server(mcp_state(ctx), args.text("id"));
    sync_bridge_tools(ctx.states);
    return null_reply(done);
}

Result<std::string> sync_mcp_tools(CommandContext& ctx, const Arguments&) {
    sync_mcp_tools_to_registry(ctx.states.get<ai::AiToolRegistryState>().registry(), mcp_state(ctx));
    debug_log("info", "ai", "MCP tools synced to ToolRegistry");
    return std::string("null");
}

Result<std::string> mcp_list_servers(CommandContext& ctx, const Arguments&) {
    auto& state = mcp_state(ctx);
    std::lock_guard guard(state.lock());
    const auto& registry = state.registry();
    auto list = ordered_json::array();
    for (const auto& c : registry.configs) {
        auto client = registry.clients.find(c.id);
        auto error = registry.errors.find(c.id);
        auto seen = registry.last_seen.find(c.id);
        ordered_json row;
        row["id"] = c.id;
        row["name"] = c.name;
        row["connected"] = client != registry.clients.end();
        row["tool_count"] = client == registry.clients.end() ? 0 : client->second->tools.size();
        row["error"] = error == registry.errors.end() ? ordered_json(nullptr) : ordered_json(error->second);
        row["transport"] = transport_text(c.transport);
        row["last_seen"] = seen == registry.last_seen.end() ? ordered_json(nullptr) : ordered_json(seen->second);
        // A connect under way waits for its server without the lock, so the list answers meanwhile.
        row["connecting"] = registry.connecting.contains(c.id);
        list.push_back(std::move(row));
    }
    return write_json(list);
}

Result<std::string> mcp_list_tools(CommandContext& ctx, const Arguments&) {
    auto& state = mcp_state(ctx);
    std::lock_guard guard(state.lock());
    const auto& registry = state.registry();
    std::map<std::string, std::string> names;
    for (const auto& c : registry.configs) names[c.id] = c.name;
    auto list = ordered_json::array();
    for (const auto& row : collect_mcp_tools(registry)) {
        ordered_json info;
        info["server_id"] = row.server_id;
        info["server_name"] = names.contains(row.server_id) ? names[row.server_id] : std::string();
        info["name"] = row.name;
        info["description"] = row.description;
        info["input_schema"] = row.input_schema;
        list.push_back(std::move(info));
    }
    return write_json(list);
}

Result<std::string> mcp_tool_logs(CommandContext& ctx, const Arguments&) {
    auto& state = mcp_state(ctx);
    std::deque<McpToolCallLogEntry> logs;
    {
        std::lock_guard guard(state.lock());
        logs = state.registry().tool_logs;
    }
    auto list = ordered_json::array();
    for (const auto& e : logs) {
        ordered_json row;
        row["timestamp"] = e.timestamp;
        row["server_id"] = e.server_id;
        row["tool_name"] = e.tool_name;
        row["arguments"] = e.arguments;
        row["result"] = e.result;
        row["duration_ms"] = e.duration_ms;
        row["is_error"] = e.is_error;
        list.push_back(std::move(row));
    }
    return write_json(list);
}

}  // namespace

void install(Application& app) {
    std::filesystem::path folder = product_dir();
    secrets::SecretStore store(folder);
    auto& state = app.states().add(std::make_shared<McpState>(folder, load_mcp_servers(folder, store)));
    auto monitor = std::make_shared<HealthMonitor>();

    CommandTable& commands = app.commands();
    commands.declare(kCommands);
    commands.set_record_decoder(kMcpServerConfigRecord, decode_mcp_server_config);
    commands.bind("mcp_add_server", mcp_add_server);
    commands.bind("mcp_remove_server", mcp_remove_server);
    commands.bind("mcp_restart_server", mcp_restart_server);
    commands.bind("mcp_list_servers", mcp_list_servers);
    commands.bind("mcp_list_tools", mcp_list_tools);
    commands.bind("mcp_tool_logs", mcp_tool_logs);
    commands.bind("sync_mcp_tools", sync_mcp_tools);

    const StateRegistry& states = app.states();
    app.lifecycle().add_ready_step([&state, &states, monitor](shell::Shell&) { monitor->start(state, states); });
    app.lifecycle().add_exit_step([&state, monitor](shell::Shell&) { monitor->stop_and_shut_down(state); });
}

}  // namespace velsor::mcp
