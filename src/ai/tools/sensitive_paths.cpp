/*
 * Answers yes or no on a path's text alone, without opening the file it names.
 */
#include "ai/tools/sensitive_paths.hpp"

#include "fs/place_table.hpp"

#include <algorithm>
#include <string>

namespace velsor::ai::tools {

bool is_sensitive_tool_path(std::string_view path_text) {
    std::string text(path_text);
    std::replace(text.begin(), text.end(), '\\', '/');
    // A relative path gets a leading slash, so ".ssh\id" is judged as "/.ssh/id".
    if (!text.starts_with('/')) text.insert(text.begin(), '/');
    return fs::PlaceTable::fixed().judge(text, fs::Access::Write).verdict == fs::Verdict::Refuse;
}

bool is_workspace_sensitive(std::string_view path_text) {
    return fs::is_sensitive_path(std::filesystem::path(std::string(path_text)));
}

}  // namespace velsor::ai::tools
