// write_file: creates or replaces a whole file of the workspace.

#include "ai/tools/builtin_tools.hpp"
#include "ai/tools/file_tools.hpp"
#include "ai/tools/sensitive_paths.hpp"
#include "ai/tools/tool_args.hpp"
#include "ai/tools/workspace_path.hpp"
#include "util/file_writer.hpp"
#include "util/os_error.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace velsor::ai::tools {
namespace {
constexpr size_t kContentLimit = 1'048'576;
}

std::string write_file_tool(const nlohmann::json& args, std::string_view cwd) {
    if (cwd.empty()) return "Cannot write files: no workspace directory is open.";
    const std::string path = string_arg_or(args, "path", "");
    const std::string content = string_arg_or(args, "content", "");
    if (path.empty()) return "Please provide a file path";
    if (content.size() > kContentLimit) return fmt::format("Content too large: {} bytes (max 1MB)", content.size());
    if (is_sensitive_tool_path(path)) return fmt::format("Cannot write to sensitive path: {}", path);
    if (path.front() == '.' && path.find_first_of("/\\") == std::string::npos) {
        return fmt::format("Cannot write to dotfile: {}", path);
    }
    auto resolved = resolve_workspace_path(path, cwd, MissingFolders::Allow);
    if (!resolved) return access_denied(path);
    // "x/../.env" passes the test on the text as sent; the place it names does not.
    if (is_sensitive_tool_path(workspace_relative(*resolved, cwd))) {
        return fmt::format("Cannot write to sensitive path: {}", path);
    }
    if (names_link(path, cwd)) return "Failed to write file: " + io_error_text(ELOOP);

    const std::filesystem::path target(*resolved);
    std::error_code ec;
    std::filesystem::create_directories(target.parent_path(), ec);
    if (ec) return "Failed to create directory: " + io_error_text(ec.value());
    if (auto written = write_file_atomically(target, content); !written) {
        return "Failed to write file: " + written.error().text();
    }
    return fmt::format("File written: {} ({} bytes)", *resolved, content.size());
}

std::shared_ptr<Tool> make_write_file_tool() {
    return make_builtin_tool(
        "write_file",
        "Write content to a file in the current workspace. Use to save reports, analysis results, translations, or "
        "generated code. Paths are relative to the workspace root. Cannot write outside workspace or to sensitive "
        "paths (.env, .git/).",
        [] {
            return object_schema(
                {{"path", "string", "File path relative to workspace (e.g. report.md, output/analysis.html)"},
                 {"content", "string", "File content to write"}},
                {"path", "content"});
        },
        on_workspace<write_file_tool>);
}

}  // namespace velsor::ai::tools
