#pragma once
// The assistant's built-in tools as the engine's registry holds them: one
// maker per tool (each beside its body) and the start-up registration.

#include "ai/tool/tool.hpp"

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>

namespace velsor::ai::tools {

using ToolBody = std::function<ToolOutcome(const nlohmann::json& args, ToolContext& context)>;

// A tool without state of its own; the schema is built afresh on every call.
std::shared_ptr<Tool> make_builtin_tool(std::string name, std::string description,
                                        std::function<nlohmann::json()> parameters, ToolBody body);

// {"type": "object", "properties": {name: {"type", "description"}...}, "required": [...]}
nlohmann::json object_schema(std::initializer_list<std::tuple<const char*, const char*, const char*>> properties,
                             std::initializer_list<const char*> required);

// A body that needs only the arguments and the workspace folder.
template <std::string (*Body)(const nlohmann::json&, std::string_view)>
ToolOutcome on_workspace(const nlohmann::json& args, ToolContext& context) {
    return Body(args, context.cwd);
}

std::shared_ptr<Tool> make_list_directory_tool();
std::shared_ptr<Tool> make_read_file_tool();
std::shared_ptr<Tool> make_search_files_tool();
std::shared_ptr<Tool> make_grep_files_tool();
std::shared_ptr<Tool> make_web_search_tool();
std::shared_ptr<Tool> make_search_knowledge_tool();
std::shared_ptr<Tool> make_fetch_url_tool();
std::shared_ptr<Tool> make_write_file_tool();
std::shared_ptr<Tool> make_open_file_tool();
std::shared_ptr<Tool> make_edit_file_tool();
std::shared_ptr<Tool> make_file_info_tool();
std::shared_ptr<Tool> make_diff_files_tool();
std::shared_ptr<Tool> make_run_shell_tool();
std::shared_ptr<Tool> make_save_memory_tool();
std::shared_ptr<Tool> make_search_memory_tool();
std::shared_ptr<Tool> make_get_core_memories_tool();

// Adds the built-in tools in their order and leaves every other tool in place
// (run_python joins from the Python runtime, the bridge tools from MCP).
void register_builtin_tools(ToolRegistry& registry);

}  // namespace velsor::ai::tools
