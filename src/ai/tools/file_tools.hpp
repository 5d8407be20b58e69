#pragma once
// The bodies of the file tools: each takes the model's arguments and the
// workspace folder (empty without one) and answers the model with one text.

#include "ai/tools/user_confirmation.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace velsor::ai::tools {

// The last line of a search tool's answer that stopped at `shown` `found`
// ("matches", "names") while more were there: the model must not take the
// list for the whole.
inline std::string search_cut_notice(size_t shown, std::string_view found) {
    return "\n(first " + std::to_string(shown) + " " + std::string(found) + "; more exist — narrow the search)";
}

// Paths in the tools' answers are relative to the workspace, as every tool takes them: `below` joined to a
// hit's path relative to the folder searched (`below` is that folder's part below the workspace).
inline std::string workspace_hit_path(std::string_view below, std::string_view hit) {
    return below.empty() ? std::string(hit) : std::string(below) + "/" + std::string(hit);
}

std::string list_directory_tool(const nlohmann::json& args, std::string_view cwd);
// `ask` puts the reading of a credential file to the user; none refuses it
// (grep_files then leaves such files out).
std::string read_file_tool(const nlohmann::json& args, std::string_view cwd, const AskUser& ask = {});
std::string search_files_tool(const nlohmann::json& args, std::string_view cwd);
std::string grep_files_tool(const nlohmann::json& args, std::string_view cwd, const AskUser& ask = {});
// `ask` puts a write to a file that runs later to the user; none refuses it.
std::string write_file_tool(const nlohmann::json& args, std::string_view cwd, const AskUser& ask = {});
std::string edit_file_tool(const nlohmann::json& args, std::string_view cwd, const AskUser& ask = {});
std::string file_info_tool(const nlohmann::json& args, std::string_view cwd);
// `snapshot_root`: the snapshot store's folder (<data>/velsor/snapshots).
std::string diff_files_tool(const nlohmann::json& args, std::string_view cwd,
                            const std::filesystem::path& snapshot_root, const AskUser& ask = {});
// `announce` receives the path to open, in the form the interface opens.
std::string open_file_tool(const nlohmann::json& args, std::string_view cwd,
                           const std::function<void(const std::string&)>& announce);

}  // namespace velsor::ai::tools
