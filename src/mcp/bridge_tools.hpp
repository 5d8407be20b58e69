#pragma once
// The tools of the connected MCP servers as tools of the assistant: one
// bridge tool per server tool, named "mcp__{server}__{tool}", that forwards the
// call to its server under the registry lock and logs it; and the sync that
// rebuilds the set of bridge tools from the connected servers.

#include "ai/tool/tool.hpp"
#include "mcp/registry.hpp"

#include <string_view>

namespace velsor::mcp {

inline constexpr std::string_view kBridgePrefix = "mcp__";

class McpBridgeTool final : public ai::Tool {
public:
    McpBridgeTool(std::string server_id, std::string tool_name, std::string description, nlohmann::json input_schema);

    std::string name() const override { return m_name; }
    std::string description() const override { return m_description; }
    nlohmann::json parameters() const override { return m_input_schema; }
    ai::ToolOutcome execute(const nlohmann::json& args, ai::ToolContext& context) override;

    const std::string& server_id() const { return m_server_id; }
    const std::string& tool_name() const { return m_tool_name; }

private:
    std::string m_name;
    std::string m_server_id;
    std::string m_tool_name;
    std::string m_description;
    nlohmann::json m_input_schema;
};

// One call of `tool_name` on the server `server_id`, the registry lock held
// throughout: the text the model gets. A call that reached a client sets the
// server's last-seen time and adds a log row, whatever its outcome.
std::string mcp_bridge_run(McpState& state, const std::string& server_id, const std::string& tool_name,
                           const nlohmann::json& arguments);

// The texts of a tools/call result's content items, joined with "\n"; and
// whether the server flagged it as an error. A result of another form is
// taken as one text: its compact JSON.
struct McpCallText {
    std::string text;
    bool is_error = false;
};
McpCallText read_call_result(const nlohmann::json& result);

// Whether a chat-completions service accepts this as a function name:
// 1 to 64 ASCII letters, digits, "_" or "-".
bool is_offerable_tool_name(std::string_view name);

// Replaces every bridge tool in `tools` with one per tool of the servers
// connected now. Takes the registry lock only to read the tool rows: never
// call it with that lock held. A tool whose name the chat request would
// refuse is left out and named in the debug log.
void sync_mcp_tools_to_registry(ai::ToolRegistry& tools, McpState& state);

}  // namespace velsor::mcp
