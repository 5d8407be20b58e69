// open_file: asks the interface to show a file of the workspace.

#include "ai/tools/file_tools.hpp"
#include "ai/tools/tool_args.hpp"
#include "ai/tools/workspace_path.hpp"

namespace velsor::ai::tools {

std::string open_file_tool(const nlohmann::json& args, std::string_view cwd,
                           const std::function<void(const std::string&)>& announce) {
    if (cwd.empty()) return "Cannot open files: no workspace directory is open.";
    const std::string path = string_arg_or(args, "path", "");
    auto resolved = resolve_workspace_path(path, cwd);
    if (!resolved) return access_denied(path);
    announce(*resolved);
    return "Opened file: " + *resolved;
}

}  // namespace velsor::ai::tools
