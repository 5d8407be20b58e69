// read_file: the text of one file of the workspace, at most 8,000 characters.

#include "ai/tools/builtin_tools.hpp"
#include "ai/tools/file_kinds.hpp"
#include "ai/tools/file_tools.hpp"
#include "ai/tools/tool_args.hpp"
#include "ai/tools/workspace_path.hpp"
#include "fs/fs_commands.hpp"
#include "util/utf8.hpp"

#include <fmt/format.h>

namespace velsor::ai::tools {
namespace {
constexpr size_t kCharLimit = 8000;
}

std::string read_file_tool(const nlohmann::json& args, std::string_view cwd) {
    const std::string path = string_arg_or(args, "path", "");
    auto resolved = resolve_workspace_path(path, cwd);
    if (!resolved) return access_denied(path);
    if (auto ext = lower_extension(*resolved); ext && is_binary_extension(*ext)) {
        return fmt::format(
            "This file is binary format (.{}), cannot be read as text. Use run_python tool with appropriate "
            "libraries (e.g. openpyxl for xlsx, Pillow for images).",
            *ext);
    }
    auto text = fs::read_file(*resolved);
    if (!text) return "Error: " + text.error();
    const std::string& content = text->get_ref<const std::string&>();
    const size_t total = utf8::count_chars(content);
    if (total <= kCharLimit) return content;
    return fmt::format("{} ...\n\n(file too long, truncated, {} chars total)", utf8::first_chars(content, kCharLimit),
                       total);
}

std::shared_ptr<Tool> make_read_file_tool() {
    return make_builtin_tool("read_file", "Read file content",
                             [] { return object_schema({{"path", "string", "File path"}}, {"path"}); },
                             on_workspace<read_file_tool>);
}

}  // namespace velsor::ai::tools
