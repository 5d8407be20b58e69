// search_files: names in the workspace that contain the query.

#include "ai/tools/builtin_tools.hpp"
#include "ai/tools/file_tools.hpp"
#include "ai/tools/tool_args.hpp"
#include "ai/tools/workspace_files.hpp"
#include "fs/fs_commands.hpp"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>

namespace velsor::ai::tools {
namespace {
// Lists names under a workspace folder that match a query, at most this many. The folder's path
// must first be accepted against the workspace, then it is opened, and the search is handed that
// open descriptor. Each hit is put back under the folder's workspace-relative path, one per line.
constexpr size_t kShownNames = 50;
}

std::string search_files_tool(const nlohmann::json& args, std::string_view cwd) {
    const std::string dir = string_arg_or(args, "dir", ".");
    const std::string query = string_arg_or(args, "query", "");
    auto accepted = accept_workspace_path(dir, cwd, MissingFolders::Refuse, false);
    if (!accepted) return accepted.error().outside ? accepted.error().text : "Error: " + accepted.error().text;
    auto folder = open_accepted(*accepted, cwd, O_RDONLY | O_DIRECTORY);
    // The order matters: a missing folder and a link met on the way get their own errors, and what
    // is left, such as ENOTDIR from O_DIRECTORY on a plain file, counts as no match.
    if (!folder && folder.error() == ENOENT) return "Error: Directory does not exist";
    if (!folder && met_link(folder.error())) return "Error: " + open_error_text(folder.error());
    if (!folder) return "No matching files found";  // a file, or unreadable: nothing to find
    // One more than is shown tells whether the list is whole.
    auto hits = fs::search_files_at(folder->get(), accepted->path, query, kShownNames + 1);
    if (!hits) return "Error: " + hits.error();
    if (hits->empty()) return "No matching files found";
    std::string out;
    for (size_t i = 0; i < std::min(hits->size(), kShownNames); ++i) {
        out += (i ? "\n" : "") + workspace_hit_path(accepted->relative, (*hits)[i].get<std::string>());
    }
    // With 51 hits, 50 are listed and the notice follows; with exactly 50 the list is whole and
    // there is none.
    if (hits->size() > kShownNames) out += search_cut_notice(kShownNames, "names");
    return out;
}

std::shared_ptr<Tool> make_search_files_tool() {
    return make_builtin_tool(
        "search_files", "Search by filename",
        [] {
            return object_schema({{"dir", "string", "Search directory"}, {"query", "string", "Search keyword"}},
                                 {"dir", "query"});
        },
        on_workspace<search_files_tool>);
}

}  // namespace velsor::ai::tools
