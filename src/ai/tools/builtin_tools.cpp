/*
 * Turns plain functions into registry tools and registers the assistant's built-in set. A maker
 * such as make_diff_files_tool passes a name, a description, a schema function and a body to
 * make_builtin_tool, and the object it gets back forwards the Tool calls to them.
 * register_builtin_tools runs the makers and hands each result to the registry.
 */
#include "ai/tools/builtin_tools.hpp"

namespace velsor::ai::tools {
namespace {

using nlohmann::json;

// The members are const after construction and what a call needs arrives through `args` and
// `context`, so this class adds no state that overlapping calls could change under each other.
class BuiltinTool final : public Tool {
public:
    BuiltinTool(std::string name, std::string description, std::function<json()> parameters, ToolBody body)
        : m_name(std::move(name)), m_description(std::move(description)), m_parameters(std::move(parameters)),
          m_body(std::move(body)) {}
    std::string name() const override { return m_name; }
    std::string description() const override { return m_description; }
    json parameters() const override { return m_parameters(); }
    ToolOutcome execute(const json& args, ToolContext& context) override { return m_body(args, context); }

private:
    const std::string m_name, m_description;
    const std::function<json()> m_parameters;
    const ToolBody m_body;
};

}  // namespace

std::shared_ptr<Tool> make_builtin_tool(std::string name, std::string description,
                                        std::function<json()> parameters, ToolBody body) {
    return std::make_shared<BuiltinTool>(std::move(name), std::move(description), std::move(parameters),
                                         std::move(body));
}

json object_schema(std::initializer_list<std::tuple<const char*, const char*, const char*>> properties,
                   std::initializer_list<const char*> required) {
    // Starting from an explicit object, and below from an explicit array, makes empty lists come
    // out as {} and [] and not as null.
    json props = json::object();
    for (const auto& [name, type, description] : properties) props[name] = {{"type", type}, {"description", description}};
    json names = json::array();
    for (const char* name : required) names.push_back(name);
    return {{"type", "object"}, {"properties", props}, {"required", names}};
}

void register_builtin_tools(ToolRegistry& registry) {
    // run_python's place (after web_search) is taken by the Python runtime.
    for (auto make : {make_list_directory_tool, make_read_file_tool, make_search_files_tool, make_grep_files_tool,
                      make_web_search_tool, make_search_knowledge_tool, make_fetch_url_tool, make_write_file_tool,
                      make_open_file_tool, make_edit_file_tool, make_file_info_tool, make_diff_files_tool,
                      make_run_shell_tool, make_save_memory_tool, make_search_memory_tool,
                      make_get_core_memories_tool}) {
        // The registry sorts by name, so the order of the makers does not show in the definitions.
        // A second run replaces the tools and does not double them.
        registry.register_tool(make());
    }
}

}  // namespace velsor::ai::tools
