/*
 * Keeps the assistant's tools in a map from name to shared handle and renders those a filter
 * admits as JSON function definitions. Lookups and listings take the shared lock, registration and
 * removal the exclusive one. Callers get a handle of their own, so a tool stays alive for them
 * even if it is removed from the map meanwhile. The texts for tool errors and for program output
 * are also put together here.
 */
#include "ai/tool/tool.hpp"

#include "util/utf8.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>

namespace velsor::ai {

std::string program_output_text(const std::string& bytes, bool capped) {
    // Converting before the notice is added keeps the notice whole even if the cut split a
    // multi-byte character. Nothing is cut here; with `capped` the text ends in "[output cut at
    // 4194304 bytes]".
    std::string text = utf8::lossy(bytes);
    if (capped) text += fmt::format("\n[output cut at {} bytes]\n", kToolOutputCap);
    return text;
}

std::string ToolError::display() const {
    switch (kind) {
    case Kind::MissingArgument: return "Missing argument: " + text;
    case Kind::InvalidArgument: return "Invalid argument: " + text;
    case Kind::ExecutionFailed: break;
    }
    return "Execution failed: " + text;
}

bool ToolFilter::allows(std::string_view tool_name) const {
    // An empty list admits nothing under Only and everything under Except; All ignores the list.
    bool listed = std::find(names.begin(), names.end(), tool_name) != names.end();
    switch (kind) {
    case Kind::All: return true;
    case Kind::Only: return listed;
    case Kind::Except: return !listed;
    }
    return false;
}

void ToolRegistry::register_tool(std::shared_ptr<Tool> tool) {
    // The name is read before the lock is taken and before `tool` is moved from, so `tool` must
    // not be null.
    std::string key = tool->name();
    std::unique_lock lock(m_mutex);
    m_tools.insert_or_assign(std::move(key), std::move(tool));
}

void ToolRegistry::remove_tools_with_prefix(std::string_view prefix) {
    std::unique_lock lock(m_mutex);
    std::erase_if(m_tools, [prefix](const auto& entry) { return entry.first.starts_with(prefix); });
}

std::shared_ptr<Tool> ToolRegistry::find(std::string_view name) const {
    std::shared_lock lock(m_mutex);
    auto it = m_tools.find(name);
    return it == m_tools.end() ? nullptr : it->second;
}

nlohmann::json ToolRegistry::tool_definitions_json(const ToolFilter& filter) const {
    // Handles first, definitions after: a tool's operations never run under the lock.
    std::vector<std::shared_ptr<Tool>> admitted;
    {
        std::shared_lock lock(m_mutex);
        for (const auto& [name, tool] : m_tools) {
            if (filter.allows(name)) admitted.push_back(tool);
        }
    }
    // An explicit array makes an empty selection come out as [] and not as null.
    nlohmann::json definitions = nlohmann::json::array();
    for (const auto& tool : admitted) {
        definitions.push_back({{"type", "function"},
                               {"function",
                                {{"name", tool->name()},
                                 {"description", tool->description()},
                                 {"parameters", tool->parameters()}}}});
    }
    return definitions;
}

std::vector<std::string> ToolRegistry::names() const {
    std::shared_lock lock(m_mutex);
    std::vector<std::string> out;
    for (const auto& [name, tool] : m_tools) out.push_back(name);
    return out;
}

nlohmann::json collect_tool_definitions(const ToolRegistry& registry, const ToolFilter& filter) {
    return registry.tool_definitions_json(filter);
}

}  // namespace velsor::ai
