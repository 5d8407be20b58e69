// list_directory: the entries of one folder of the workspace, folders marked with "/".

#include "ai/tools/builtin_tools.hpp"
#include "ai/tools/file_tools.hpp"
#include "ai/tools/tool_args.hpp"
#include "ai/tools/workspace_path.hpp"
#include "fs/fs_commands.hpp"

#include <fmt/format.h>

namespace velsor::ai::tools {

std::string list_directory_tool(const nlohmann::json& args, std::string_view cwd) {
    const std::string path = string_arg_or(args, "path", ".");
    auto resolved = resolve_workspace_path(path, cwd);
    if (!resolved) return access_denied(path);
    auto listing = fs::list_directory(*resolved);
    if (!listing) return "Error: " + listing.error();
    std::string lines;
    const auto& entries = (*listing)["entries"];
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i > 0) lines += '\n';
        lines += entries[i]["name"].get<std::string>();
        if (entries[i]["is_dir"].get<bool>()) lines += '/';
    }
    if ((*listing)["truncated"].get<bool>()) {
        return fmt::format("(showing {}/{})\n{}", entries.size(), (*listing)["total"].get<uint64_t>(), lines);
    }
    return lines;
}

std::shared_ptr<Tool> make_list_directory_tool() {
    return make_builtin_tool("list_directory", "List files and folders in a directory",
                             [] { return object_schema({{"path", "string", "Directory path"}}, {"path"}); },
                             on_workspace<list_directory_tool>);
}

}  // namespace velsor::ai::tools
