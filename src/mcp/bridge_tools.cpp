/*
 * Lets the assistant use the tools of connected servers. The sync turns the registry's tool rows
 * into McpBridgeTool objects; executing one finds the McpState in the call's context and goes
 * through mcp_bridge_run, which sends the call, reads the answer with read_call_result and logs
 * it. A failed call comes back as ordinary text for the model to read, not as a tool failure. The
 * registry lock is held for a whole call, but in a sync only while the rows are collected.
 */
#include "mcp/bridge_tools.hpp"

#include "util/debug_log.hpp"
#include "mcp/client.hpp"
#include "mcp/server_lifecycle.hpp"
#include "util/time_text.hpp"

#include <fmt/format.h>

#include <chrono>
#include <mutex>

namespace velsor::mcp {
namespace {

using nlohmann::json;

constexpr size_t kMaxToolNameBytes = 64;

uint64_t seconds_now() {
    // A clock before 1970 counts as 0; cast directly, -1 would become 18446744073709551615.
    int64_t now = unix_seconds_now();
    return now < 0 ? 0 : static_cast<uint64_t>(now);
}

std::string compact(const json& value) {
    try {
        return value.dump(-1, ' ', false, json::error_handler_t::replace);
    } catch (const json::exception&) {
        return {};
    }
}

// The content list when `result` has the tools/call result's form.
const json* content_list(const json& result) {
    if (!result.is_object()) return nullptr;
    auto content = result.find("content");
    if (content == result.end() || !content->is_array()) return nullptr;
    // All or nothing: a single item without a text "type", or with a number as its "text", makes
    // the whole result count as another form, which read_call_result then gives as JSON.
    for (const auto& item : *content) {
        if (!item.is_object()) return nullptr;
        auto type = item.find("type");
        if (type == item.end() || !type->is_string()) return nullptr;
        auto text = item.find("text");
        // A missing or null "text" is fine, as in an image item; read_call_result skips such
        // items.
        if (text != item.end() && !text->is_string() && !text->is_null()) return nullptr;
    }
    auto flag = result.find("isError");
    if (flag != result.end() && !flag->is_boolean() && !flag->is_null()) return nullptr;
    // Points into `result` and is valid only as long as that is.
    return &*content;
}

}  // namespace

// Members are initialised in the order they are declared, and m_name comes first. It therefore
// reads server_id and tool_name before they are moved from; declaring it after them would build
// the name from moved-from strings.
McpBridgeTool::McpBridgeTool(std::string server_id, std::string tool_name, std::string description, json input_schema)
    : m_name(fmt::format("mcp__{}__{}", server_id, tool_name)),
      m_server_id(std::move(server_id)),
      m_tool_name(std::move(tool_name)),
      m_description(std::move(description)),
      m_input_schema(std::move(input_schema)) {}

ai::ToolOutcome McpBridgeTool::execute(const json& args, ai::ToolContext& context) {
    McpState* state = context.states ? context.states->find<McpState>() : nullptr;
    if (!state) return ai::tool_failure(ai::ToolError::Kind::ExecutionFailed, "MCP state not available");
    return mcp_bridge_run(*state, m_server_id, m_tool_name, args);
}

McpCallText read_call_result(const json& result) {
    const json* content = content_list(result);
    // An answer of {"a":1} becomes the text {"a":1} and does not count as an error.
    if (!content) return {compact(result), false};
    McpCallText out;
    bool first = true;
    for (const auto& item : *content) {
        auto text = item.find("text");
        if (text == item.end() || !text->is_string()) continue;
        // Tested with a flag and not by whether the text is empty, so that an empty first item
        // still counts: "" and "a" give "\na".
        if (!first) out.text += '\n';
        out.text += text->get<std::string>();
        first = false;
    }
    auto flag = result.find("isError");
    out.is_error = flag != result.end() && flag->is_boolean() && flag->get<bool>();
    return out;
}

std::string mcp_bridge_run(McpState& state, const std::string& server_id, const std::string& tool_name,
                           const json& arguments) {
    // Keeps the client in the map while the call uses it; other users of the registry wait until
    // the server has answered.
    std::lock_guard guard(state.lock());
    auto& registry = state.registry();
    const auto started = std::chrono::steady_clock::now();
    auto client = registry.clients.find(server_id);
    // Returns before the last-seen time and the log are touched.
    if (client == registry.clients.end()) {
        return fmt::format("MCP tool call failed: Server '{}' not connected", server_id);
    }
    auto called = mcp_call_tool(*client->second, tool_name, arguments);
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    const uint64_t now = seconds_now();
    registry.last_seen[server_id] = static_cast<int64_t>(now);

    McpToolCallLogEntry entry{now, server_id, tool_name, compact(arguments), {}, static_cast<uint64_t>(elapsed.count()), true};
    std::string reply;
    if (!called) {
        entry.result = called.error();
        reply = fmt::format("MCP tool call failed: {}", called.error());
    } else {
        McpCallText text = read_call_result(*called);
        entry.is_error = text.is_error;
        // Only the model's reply carries the prefix; the log gets the bare text. The reply must be
        // built first, since the next line moves the text away.
        reply = text.is_error ? fmt::format("MCP tool error: {}", text.text) : text.text;
        entry.result = std::move(text.text);
    }
    registry.add_log(std::move(entry));
    return reply;
}

bool is_offerable_tool_name(std::string_view name) {
    // The limit covers the whole bridge name: "mcp__" and the second "__" take 7 bytes, which
    // leaves 57 for the server id and the tool name together.
    if (name.empty() || name.size() > kMaxToolNameBytes) return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

void sync_mcp_tools_to_registry(ai::ToolRegistry& tools, McpState& state) {
    // The rows first: the bridge tools are gone only for the moment the
    // removal and the registrations take, never across a server exchange.
    std::vector<McpToolRow> rows;
    {
        std::lock_guard guard(state.lock());
        rows = collect_mcp_tools(state.registry());
    }
    // Also clears the tools of servers that are no longer connected. It relies on the constructor
    // giving every bridge tool this prefix.
    tools.remove_tools_with_prefix(kBridgePrefix);
    for (auto& row : rows) {
        auto tool = std::make_shared<McpBridgeTool>(row.server_id, row.name, row.description, std::move(row.input_schema));
        // Tests the composed name, not the server's own, because that is the one the model is
        // offered.
        if (!is_offerable_tool_name(tool->name())) {
            debug_log("warn", "mcp", fmt::format("tool {} not offered: its name is not 1-64 letters, digits, _ or -",
                                                 compact(json(tool->name()))));
            continue;
        }
        tools.register_tool(std::move(tool));
    }
}

}  // namespace velsor::mcp
