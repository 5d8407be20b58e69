/*
 * Connects to MCP servers and calls their tools. A connect has three steps: begin_connect records
 * a numbered attempt, run_handshake opens the transport, initialises the server and reads its
 * tools, and finish_connect stores the client if that attempt is still the current one. The
 * McpState form of mcp_client_connect locks only for the first and last step, so a slow server
 * does not block the registry; the McpRegistry form leaves locking to its caller. mcp_call_tool
 * uses the stored client and repeats the handshake when a child server has died.
 */
#include "mcp/client.hpp"

#include "secrets/paired_record.hpp"
#include "util/debug_log.hpp"
#include "util/time_text.hpp"

#include <fmt/format.h>

#include <mutex>
#include <set>

namespace velsor::mcp {
namespace {

using nlohmann::json;

// HTTP needs only the URL and leaves the command, arguments and environment of the config unused;
// the other form starts a child process and talks to it over stdio.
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
        if (secrets::is_protected_marker(value)) {
            // Fails before anything is spawned. The message names the variable and not its value.
            return fail(fmt::format("Cannot read protected env value {}: the secret store could not give it back. "
                                    "Unlock the keyring (or let it start) and connect again, or enter the value anew",
                                    key));
        }
        command.env_set.emplace_back(key, value);
    }
    auto child = process::Child::spawn(command);
    if (!child) return fail(fmt::format("Failed to spawn MCP server: {}", child.error().message));
    // The transport takes over the child, so the child's life is tied to the transport's from here
    // on.
    return make_stdio_transport(std::move(*child));
}

// The empty capabilities object tells the server that this client offers none of the protocol's
// optional client features.
json initialize_params() {
    return {{"protocolVersion", "2024-11-05"},
            {"capabilities", json::object()},
            {"clientInfo", {{"name", "Velsor"}, {"version", "1.0.0"}}}};
}

// Also used on plain ids and cursors for the log, where it adds quotes and escapes line breaks;
// ill-formed UTF-8 is replaced instead of throwing.
std::string as_json(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// Why an entry of a tool list is not a tool; nothing when it is one.
std::optional<std::string> tool_fault(const json& t) {
    if (!t.is_object()) return "it is not an object";
    auto name = t.find("name");
    if (name == t.end() || !name->is_string()) return "it has no text \"name\"";
    auto description = t.find("description");
    // A description may be missing, but null or a number is a fault. The "inputSchema" is not
    // looked at here; read_tool_list takes it as it comes.
    if (description != t.end() && !description->is_string()) return "its \"description\" is not text";
    return std::nullopt;
}

// The cursor of the next page, when the server says there is one.
std::optional<std::string> next_cursor(const json& result) {
    if (!result.is_object()) return std::nullopt;
    auto cursor = result.find("nextCursor");
    // An empty or non-text cursor counts as no further page, so it ends the list without an error.
    if (cursor == result.end() || !cursor->is_string() || cursor->get_ref<const std::string&>().empty()) {
        return std::nullopt;
    }
    return cursor->get<std::string>();
}

// Follows the cursors from page to page. All pages share the one deadline, and a page that fails
// makes the whole listing fail, so no partial list is returned for an error.
Result<std::vector<McpToolDef>> list_all_tools(Transport& transport, const std::string& server_id, Deadline deadline) {
    std::vector<McpToolDef> tools;
    std::set<std::string> cursors_seen;
    json params = json::object();
    for (size_t page = 1;; ++page) {
        auto listed = VELSOR_TRY(transport.request("tools/list", params, deadline));
        auto found = VELSOR_TRY(read_tool_list(listed, server_id));
        tools.insert(tools.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
        auto cursor = next_cursor(listed);
        if (!cursor) break;
        // insert reports false for a cursor already seen, which would otherwise send the loop
        // round in circles. With the answers A, B, A the third page's tools are kept and the loop
        // ends there.
        if (!cursors_seen.insert(*cursor).second) {
            debug_log("warn", "mcp", fmt::format("server {}: tools/list gave the cursor {} twice; the list ends there",
                                                 as_json(server_id), as_json(*cursor)));
            break;
        }
        // Reached only when a further page exists, so a list that ends exactly on the last
        // permitted page is complete and logs nothing.
        if (page == kMaxToolPages) {
            debug_log("warn", "mcp", fmt::format("server {}: tools/list has more than {} pages; only the first {} "
                                                 "were read ({} tools)",
                                                 as_json(server_id), kMaxToolPages, kMaxToolPages, tools.size()));
            break;
        }
        // The first request goes out with empty params; later ones carry nothing but the cursor.
        params = {{"cursor", *cursor}};
    }
    return tools;
}

Result<Handshake> handshake_until(const McpServerConfig& config, Deadline deadline) {
    Handshake h;
    // Dropping the transport on any failure ends the child it started.
    h.transport = VELSOR_TRY(open_transport(config));
    // The protocol fixes this order: the initialize answer, then the initialized notification,
    // then other requests. The three steps share one deadline.
    h.init_result = VELSOR_TRY(h.transport->request("initialize", initialize_params(), deadline));
    VELSOR_TRY(h.transport->notify({{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}}, deadline));
    h.tools = VELSOR_TRY(list_all_tools(*h.transport, config.id, deadline));
    return h;
}

}  // namespace

// Only a result without a "tools" array is an error. A single bad entry is logged and left out, so
// one faulty tool does not cost the server its others.
Result<std::vector<McpToolDef>> read_tool_list(const json& result, const std::string& server_id) {
    std::vector<McpToolDef> tools;
    if (!result.is_object() || !result.contains("tools") || !result["tools"].is_array()) {
        return fail(fmt::format("The server's tool list is not a list of tools: tools/list answered {}",
                                cut_text(as_json(result), 200)));
    }
    size_t position = 0;
    for (const auto& t : result["tools"]) {
        // Counts from 1 and includes the entries left out, so the log gives the place in the
        // server's own list; it starts again on each page.
        ++position;
        if (auto fault = tool_fault(t)) {
            std::string name = t.is_object() && t.contains("name") ? " (" + cut_text(as_json(t["name"]), 200) + ")" : "";
            debug_log("warn", "mcp", fmt::format("server {}: entry {} of the tool list{} left out: {}", as_json(server_id),
                                                 position, name, *fault));
            continue;
        }
        McpToolDef def;
        def.name = t["name"].get<std::string>();
        if (t.contains("description")) def.description = t["description"].get<std::string>();
        if (t.contains("inputSchema")) def.input_schema = t["inputSchema"];
        tools.push_back(std::move(def));
    }
    return tools;
}

// The new number replaces an earlier attempt for the same id, which makes that one stale. If
// attempts 7 and 8 overlap, connecting[id] holds 8 and finish_connect turns 7 away, whichever ends
// first. The caller must keep others off the registry meanwhile.
Result<PendingConnect> begin_connect(McpRegistry& registry, const std::string& id) {
    for (const auto& c : registry.configs) {
        if (c.id != id) continue;
        PendingConnect pending{id, registry.next_attempt++, c};
        registry.connecting[id] = pending.attempt;
        return pending;
    }
    return fail(fmt::format("Server '{}' not found", id));
}

// The limit is turned into a fixed point in time once, so many slow pages cannot stretch it.
Result<Handshake> run_handshake(const McpServerConfig& config) {
    return handshake_until(config, std::chrono::steady_clock::now() + kHandshakeLimit);
}

// Settles an attempt with the registry held by the caller. A stale attempt changes nothing in the
// registry: its transport is shut down, and its caller still gets success or its own error.
Status finish_connect(McpRegistry& registry, const PendingConnect& pending, Result<Handshake> outcome) {
    auto current = registry.connecting.find(pending.id);
    if (current == registry.connecting.end() || current->second != pending.attempt) {
        // A restart, a new add or a removal of the id came in between: theirs is what counts.
        if (outcome && outcome->transport) outcome->transport->shutdown();
        return outcome ? Status{} : fail(outcome.error());
    }
    // Done before the outcome is looked at, so a failed attempt does not stay listed as connecting
    // either.
    registry.connecting.erase(current);
    if (!outcome) {
        // The error is kept in the registry as well as returned, so it can still be looked up
        // after this call.
        registry.set_error(pending.id, outcome.error());
        return fail(outcome.error());
    }
    auto client = std::make_unique<McpClient>();
    client->config = pending.config;
    client->transport = std::move(outcome->transport);
    client->tools = std::move(outcome->tools);
    client->init_result = std::move(outcome->init_result);
    registry.clients[pending.id] = std::move(client);  // the replaced client ends its server here
    registry.errors.erase(pending.id);
    registry.last_seen[pending.id] = unix_seconds_now();
    return {};
}

Status mcp_client_connect(McpState& state, const std::string& id) {
    Result<PendingConnect> pending;
    {
        std::lock_guard guard(state.lock());
        pending = begin_connect(state.registry(), id);
    }
    if (!pending) return fail(pending.error());
    // Runs without the lock, so the id may be removed or connected anew meanwhile; the attempt
    // number lets finish_connect notice that.
    auto outcome = run_handshake(pending->config);
    std::lock_guard guard(state.lock());
    return finish_connect(state.registry(), *pending, std::move(outcome));
}

// Takes no lock itself. A caller that holds one keeps it for the whole handshake.
Status mcp_client_connect(McpRegistry& registry, const std::string& id) {
    auto pending = VELSOR_TRY(begin_connect(registry, id));
    return finish_connect(registry, pending, run_handshake(pending.config));
}

void mcp_client_shutdown(McpClient& client) {
    // A client without a transport is left as it is.
    if (client.transport) client.transport->shutdown();
}

Result<json> mcp_call_tool(McpClient& client, const std::string& tool_name, const json& arguments) {
    const json params = {{"arguments", arguments}, {"name", tool_name}};
    auto first = client.transport->request("tools/call", params);
    // An error is passed on as it is for HTTP and for a child that still runs, since a new
    // handshake is meant only for a child that has ended.
    if (first || client.transport->is_http() || client.transport->is_alive()) return first;
    mcp_client_shutdown(client);
    // If this fails, the error is returned and the client keeps its ended transport, so the next
    // call finds it dead and tries a handshake again.
    auto fresh = VELSOR_TRY(run_handshake(client.config));
    client.tools = std::move(fresh.tools);
    client.transport = std::move(fresh.transport);
    // Sends the same call once more; a second failure goes to the caller with no further attempt.
    return client.transport->request("tools/call", params);
}

}  // namespace velsor::mcp
