// edit_file: a batch of line edits to one text file, applied whole or not at all.

#include "ai/tools/builtin_tools.hpp"
#include "ai/tools/file_tools.hpp"
#include "ai/tools/line_edits.hpp"
#include "ai/tools/sensitive_paths.hpp"
#include "ai/tools/tool_args.hpp"
#include "ai/tools/workspace_path.hpp"
#include "fs/file_io.hpp"
#include "util/file_writer.hpp"
#include "util/os_error.hpp"
#include "util/utf8.hpp"

#include <fmt/format.h>

#include <cerrno>

namespace velsor::ai::tools {

std::string edit_file_tool(const nlohmann::json& args, std::string_view cwd) {
    const std::string path = string_arg_or(args, "path", "");
    if (is_sensitive_tool_path(path)) return fmt::format("Cannot edit sensitive path: {}", path);
    auto resolved = resolve_workspace_path(path, cwd);
    if (!resolved) return access_denied(path);
    if (is_sensitive_tool_path(workspace_relative(*resolved, cwd))) {
        return fmt::format("Cannot edit sensitive path: {}", path);
    }
    if (names_link(path, cwd)) return "Failed to read file: " + io_error_text(ELOOP);
    auto text = fs::read_guarded_file(*resolved);
    if (!text) return "Failed to read file: " + text.error();
    if (!utf8::is_valid(*text)) return "Failed to read file: stream did not contain valid UTF-8";

    const nlohmann::json edits = args.is_object() && args.contains("edits") ? args["edits"] : nlohmann::json();
    auto edited = apply_line_edits(*text, edits);
    if (!edited) return edited.error();
    if (auto written = write_file_atomically(*resolved, edited->text); !written) {
        return "Failed to write file: " + written.error().text();
    }
    return fmt::format("File edited: {} ({} -> {} lines)\n{}", *resolved, edited->lines_before, edited->lines_after,
                       edited->summary);
}

std::shared_ptr<Tool> make_edit_file_tool() {
    return make_builtin_tool(
        "edit_file",
        "Edit a file by applying precise line-based operations (replace, insert, delete). More efficient than "
        "write_file for small changes.",
        [] {
            nlohmann::json edit = object_schema(
                {{"action", "string", "Edit action type"},
                 {"line_start", "number", "Start line number (1-based)"},
                 {"line_end", "number", "End line number (1-based, inclusive). Required for replace and delete."},
                 {"content", "string", "New content. Required for replace and insert."}},
                {"action", "line_start"});
            edit["properties"]["action"]["enum"] = {"replace", "insert", "delete"};
            nlohmann::json schema = object_schema({{"path", "string", "File path relative to workspace"},
                                                   {"edits", "array", "Array of edit operations to apply"}},
                                                  {"path", "edits"});
            schema["properties"]["edits"]["items"] = edit;
            return schema;
        },
        on_workspace<edit_file_tool>);
}

}  // namespace velsor::ai::tools
