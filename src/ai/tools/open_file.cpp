// open_file: asks the interface to show a file of the workspace.

#include "ai/tools/builtin_tools.hpp"
#include "ai/tools/file_tools.hpp"
#include "ai/tools/tool_args.hpp"
#include "ai/tools/workspace_files.hpp"
#include "shell/shell.hpp"

#include <fcntl.h>

#include <cerrno>

namespace velsor::ai::tools {

// Calls `announce` at most once, and only after the path was accepted and could be opened. The
// O_PATH open reads nothing and needs no read permission on the file itself; it only shows that
// the name leads to something, and the descriptor is dropped before `announce` runs.
std::string open_file_tool(const nlohmann::json& args, std::string_view cwd,
                           const std::function<void(const std::string&)>& announce) {
    if (cwd.empty()) return "Cannot open files: no workspace directory is open.";
    // A missing path becomes an empty string and goes through the same path check as any other
    // value.
    const std::string path = string_arg_or(args, "path", "");
    auto accepted = accept_workspace_path(path, cwd, MissingFolders::Refuse, false);
    if (!accepted) return accepted.error().outside ? accepted.error().text : "Error: " + accepted.error().text;
    // Nothing is shown for a name that holds nothing: the window would open an empty tab for it.
    if (auto there = open_accepted(*accepted, cwd, O_PATH); !there) {
        // A missing file gets its own wording, with the accepted path; other errors are described
        // from their errno.
        if (there.error() == ENOENT) return "Error: File does not exist: " + accepted->path;
        return "Error: Cannot open file: " + open_error_text(there.error());
    }
    announce(accepted->path);
    return "Opened file: " + accepted->path;
}

std::shared_ptr<Tool> make_open_file_tool() {
    return make_builtin_tool(
        "open_file",
        "Open a file for the user to view. Markdown/HTML/text files open in Velsor viewer, other files open with "
        "system default app. Use after write_file to show generated reports to the user.",
        [] { return object_schema({{"path", "string", "File path relative to workspace"}}, {"path"}); },
        [](const nlohmann::json& args, ToolContext& context) -> ToolOutcome {
            // The callback holds `context` by reference, which works because `open_file_tool`
            // calls it before returning and does not keep it.
            return open_file_tool(args, context.cwd, [&](const std::string& path) {
                if (context.shell) context.shell->emit("open-file-request", nlohmann::ordered_json{{"path", path}});
            });
        });
}

}  // namespace velsor::ai::tools
