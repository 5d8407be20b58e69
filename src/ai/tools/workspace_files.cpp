#include "ai/tools/workspace_files.hpp"

#include "fs/fs_commands.hpp"
#include "fs/path_guard.hpp"
#include "util/open_beneath.hpp"
#include "util/os_error.hpp"
#include "util/secret_signs.hpp"

#include <fmt/format.h>

#include <fcntl.h>

#include <cerrno>

namespace velsor::ai::tools {
namespace {

constexpr std::string_view kProgramState =
    "Permission denied: this is Velsor's own data (settings, chats, memories, secrets or its Python runtime), which "
    "the assistant may not read or change. Work on a copy outside that folder.";

std::expected<UniqueFd, int> open_workspace(std::string_view cwd) {
    auto canonical = fs::canonicalize(std::string(cwd));
    if (!canonical) return std::unexpected(ENOENT);
    UniqueFd fd(::open(canonical->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return std::unexpected(errno);
    return fd;
}

}  // namespace

std::expected<AcceptedPath, PathRefusal> accept_workspace_path(std::string_view path, std::string_view cwd,
                                                               MissingFolders missing, bool writing) {
    auto resolved = resolve_workspace_path(path, cwd, missing);
    if (!resolved) return std::unexpected(PathRefusal{true, access_denied(path)});
    if (fs::is_sensitive_path(*resolved)) return std::unexpected(PathRefusal{false, "Permission denied", *resolved});
    const auto workspace = fs::canonicalize(std::string(cwd));
    const fs::ToolReach reach =
        fs::ToolBoundary::current().reach_in(*resolved, workspace ? fs::path_text(*workspace) : "", writing);
    if (reach == fs::ToolReach::Refuse) {
        return std::unexpected(PathRefusal{false, std::string(kProgramState), *resolved});
    }
    return AcceptedPath{*resolved, workspace_relative(*resolved, cwd), reach == fs::ToolReach::Ask,
                        fs::is_credential_path(*resolved)};
}

bool write_runs_later(const AcceptedPath& entry, std::string_view content) {
    return entry.runs_later || fs::configures_git(entry.path, content);
}

std::expected<UniqueFd, int> open_accepted(const AcceptedPath& entry, std::string_view cwd, int flags) {
    auto workspace = open_workspace(cwd);
    if (!workspace) return std::unexpected(workspace.error());
    return open_beneath(workspace->get(), entry.relative, flags);
}

std::expected<UniqueFd, int> open_accepted_folder(const AcceptedPath& entry, std::string_view cwd, bool make_missing,
                                                  std::string& name) {
    const size_t slash = entry.relative.rfind('/');
    if (entry.relative.empty()) return std::unexpected(EISDIR);  // the workspace itself is no file
    name = slash == std::string::npos ? entry.relative : entry.relative.substr(slash + 1);
    const std::string folder = slash == std::string::npos ? "" : entry.relative.substr(0, slash);
    auto workspace = open_workspace(cwd);
    if (!workspace) return std::unexpected(workspace.error());
    if (make_missing) return make_folders_beneath(workspace->get(), folder);
    return open_beneath(workspace->get(), folder, O_RDONLY | O_DIRECTORY);
}

bool met_link(int error_number) { return error_number == ELOOP || error_number == EXDEV; }

std::string open_error_text(int error_number) {
    if (met_link(error_number)) {
        return "the path changed after it was checked: a link now stands where a folder or file was, and links are "
               "not followed here (" +
               io_error_text(error_number) + "). Nothing was read or written; try again.";
    }
    return io_error_text(error_number);
}

std::string runs_later_question(std::string_view tool, const std::string& path, std::string_view content) {
    return fmt::format("{} {}\n# This file runs later (a start-up or settings file that a shell, git, an editor or "
                       "the desktop reads when it starts, a hidden file or folder where programs keep them, a "
                       "desktop entry, a program on the search path, Python's user site, or a repository's own "
                       "file: its hooks, its config or what that includes). New content, {} bytes:\n{}",
                       tool, path, content.size(), content);
}

std::optional<std::string> refused_credential_content(std::string_view tool, const AcceptedPath& entry,
                                                      std::string_view content, const AskUser& ask, CredentialUse use) {
    // What is read is judged by its content at the door to the model; a change
    // made unseen could take away what shows a secret, so it asks here.
    if (!entry.credential && (use == CredentialUse::Read || find_secret_signs(content).empty())) return std::nullopt;
    return refused_credential_read(tool, entry.path, ask, use);
}

std::optional<std::string> refused_credential_read(std::string_view tool, const std::string& path, const AskUser& ask,
                                                   CredentialUse use) {
    const bool read = use == CredentialUse::Read;
    if (!ask) {
        return fmt::format("Permission denied: this file holds credentials and nobody could be asked to allow {} it.",
                           read ? "reading" : "changing");
    }
    return refusal_text(ask(fmt::format("{} {}\n# This file holds credentials (keys, tokens or passwords). Allow the "
                                        "assistant to {}?",
                                        tool, path, read ? "read its content" : "change it")));
}

}  // namespace velsor::ai::tools
