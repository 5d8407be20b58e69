// list_directory: the entries of one folder of the workspace, folders marked with "/".

#include "ai/tools/builtin_tools.hpp"
#include "ai/tools/file_tools.hpp"
#include "ai/tools/tool_args.hpp"
#include "ai/tools/workspace_files.hpp"
#include "fs/listing.hpp"

#include <fmt/format.h>

#include <fcntl.h>

#include <cerrno>

namespace velsor::ai::tools {

// The path is checked against `cwd` first, then opened, and the entries are read through that
// descriptor instead of by path again. Every failure comes back as plain text in the same string
// that would carry the listing.
std::string list_directory_tool(const nlohmann::json& args, std::string_view cwd) {
    const std::string path = string_arg_or(args, "path", ".");
    auto accepted = accept_workspace_path(path, cwd, MissingFolders::Refuse, false);
    // The text of a refusal marked `outside` is passed on as it stands; other refusals get the
    // "Error: " prefix.
    if (!accepted) return accepted.error().outside ? accepted.error().text : "Error: " + accepted.error().text;
    auto folder = open_accepted(*accepted, cwd, O_RDONLY | O_DIRECTORY);
    // O_DIRECTORY makes the open fail with ENOTDIR on anything but a folder, so a file and a
    // missing path share this answer.
    if (!folder && (folder.error() == ENOENT || folder.error() == ENOTDIR)) return "Error: Not a valid directory";
    if (!folder) return "Error: Cannot read directory: " + open_error_text(folder.error());
    auto read = fs::read_sorted_entries_at(folder->get());
    if (!read) return "Error: Cannot read directory: " + read.error();
    const auto listing = fs::listing_json(*read);
    std::string lines;
    const auto& entries = listing["entries"];
    for (size_t i = 0; i < entries.size(); ++i) {
        // The separator goes before every entry but the first, so there is no trailing newline and
        // an empty folder gives an empty string.
        if (i > 0) lines += '\n';
        lines += entries[i]["name"].get<std::string>();
        if (entries[i]["is_dir"].get<bool>()) lines += '/';
        // Its U+FFFD may be another entry's real name: the model must not take it for a path.
        if (entries[i].contains("not_utf8")) lines += " (name not valid UTF-8: the file tools cannot open it)";
    }
    // With 1000 entries listed out of 2500, the text starts with "(showing 1000/2500)".
    if (listing["truncated"].get<bool>()) {
        return fmt::format("(showing {}/{})\n{}", entries.size(), listing["total"].get<uint64_t>(), lines);
    }
    return lines;
}

std::shared_ptr<Tool> make_list_directory_tool() {
    return make_builtin_tool("list_directory", "List files and folders in a directory",
                             [] { return object_schema({{"path", "string", "Directory path"}}, {"path"}); },
                             on_workspace<list_directory_tool>);
}

}  // namespace velsor::ai::tools
