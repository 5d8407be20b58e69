#include "ai/tools/sensitive_paths.hpp"

#include "fs/fs_commands.hpp"
#include "util/text_case.hpp"

#include <array>
#include <string>

namespace velsor::ai::tools {
namespace {

constexpr std::array<std::string_view, 20> kToolSensitiveFragments = {
    ".env",    ".git/",    ".git\\",  ".ssh/",  ".ssh\\", ".bash_history", ".zsh_history",
    ".npmrc",  ".pypirc",  ".docker/", ".docker\\", ".kube/", ".kube\\",     ".aws/",
    ".aws\\",  ".config/gh", ".config\\gh", ".gnupg/", ".gnupg\\", ".netrc",
};

}  // namespace

bool is_sensitive_tool_path(std::string_view path_text) {
    const std::string lowered = unicode_lower(path_text);
    for (std::string_view fragment : kToolSensitiveFragments)
        if (lowered.find(fragment) != std::string::npos) return true;
    return false;
}

bool is_workspace_sensitive(std::string_view path_text) {
    return fs::is_sensitive_path(std::filesystem::path(std::string(path_text)));
}

}  // namespace velsor::ai::tools
