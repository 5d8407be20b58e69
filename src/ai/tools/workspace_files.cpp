/*
 * Checks a path once, then opens and writes through the accepted result. accept_workspace_path
 * resolves the path, gathers its names and has the boundary judge them; some findings end in a
 * refusal, while others travel as flags in AcceptedPath that callers must act on, because the open
 * and write functions do not look at them. Each open takes a fresh handle on the workspace and
 * goes down by the relative path, so `cwd` must be the one used for the check. The remaining
 * functions word the questions and turn answers into refusals.
 */
#include "ai/tools/workspace_files.hpp"

#include "fs/file_replace.hpp"
#include "fs/fs_commands.hpp"
#include "fs/path_guard.hpp"
#include "util/data_dir.hpp"
#include "util/open_beneath.hpp"
#include "util/os_error.hpp"
#include "util/secret_signs.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

namespace velsor::ai::tools {
namespace {

constexpr std::string_view kProgramState =
    "Permission denied: this is Velsor's own data (settings, chats, memories, secrets or its Python runtime), which "
    "the assistant may not read or change. Work on a copy outside that folder.";
constexpr std::string_view kOwnProcess =
    "Permission denied: these are Velsor's own process files (its environment, memory, open files and command "
    "line), which the assistant may not read or change.";

// Errors are errno values; a folder that cannot be made canonical is reported as ENOENT whatever
// the cause.
std::expected<UniqueFd, int> open_workspace(std::string_view cwd) {
    auto canonical = fs::canonicalize(std::string(cwd));
    if (!canonical) return std::unexpected(ENOENT);
    // The path is canonical, so its last part is no link; if one has taken its place since,
    // O_NOFOLLOW makes the open fail.
    UniqueFd fd(::open(canonical->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return std::unexpected(errno);
    return fd;
}

}  // namespace

std::expected<AcceptedPath, PathRefusal> accept_workspace_path(std::string_view path, std::string_view cwd,
                                                               MissingFolders missing, bool writing) {
    auto resolved = resolve_workspace_path(path, cwd, missing);
    if (!resolved) return std::unexpected(PathRefusal{true, access_denied(path)});
    // "notes.md/" names a folder: the file "notes.md" is not what was asked for.
    if (struct stat st; names_folder(path) && ::stat(resolved->c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
        // Only an existing entry that is no folder is turned away; a path that does not exist yet
        // passes this check.
        return std::unexpected(PathRefusal{
            false, fmt::format("Not a directory: '{}' ends in '/', but {} is a file", path, *resolved), *resolved});
    }
    const auto workspace = fs::canonicalize(std::string(cwd));
    const std::string workspace_text = workspace ? fs::path_text(*workspace) : "";
    // Judged by every name it goes by: as sent, each link on the way, where it is.
    std::string named(path);
    // Backslashes count as separators for judging, so "a\b" is judged as "a/b".
    std::replace(named.begin(), named.end(), '\\', '/');
    // A relative path is put below the workspace: "a.txt" in "/home/w" becomes "/home/w/a.txt".
    // The root is left out so that the name does not begin with "//".
    if (!named.starts_with('/')) named = (workspace_text == "/" ? "" : workspace_text) + "/" + named;
    std::vector<std::string> names = fs::names_of(named, workspace_text);
    // The resolved path must be judged too, even when names_of does not list it.
    if (std::find(names.begin(), names.end(), *resolved) == names.end()) names.push_back(*resolved);
    // One sensitive name is enough to refuse, however harmless the others look.
    for (const std::string& name : names)
        if (fs::is_sensitive_path(name)) return std::unexpected(PathRefusal{false, "Permission denied", *resolved});
    const fs::ToolBoundary boundary = fs::ToolBoundary::current();
    // Reading is judged even when the caller wants to write, so a place refused for reading cannot
    // be written either if it is one of the kinds below.
    const fs::Judgment read = boundary.judge(names, false);
    const fs::Judgment write = writing ? boundary.judge(names, true) : fs::Judgment{};
    // The read judgment comes first, so its text wins when both refuse. Three kinds end the check
    // here; a write refused for another kind is passed on in `refused_write`.
    for (const fs::Judgment* judged : {&read, &write}) {
        if (judged->verdict != fs::Verdict::Refuse) continue;
        if (judged->kind == fs::PlaceKind::ProgramState)
            return std::unexpected(PathRefusal{false, std::string(kProgramState), *resolved});
        if (judged->kind == fs::PlaceKind::OwnProcess)
            return std::unexpected(PathRefusal{false, std::string(kOwnProcess), *resolved});
        if (judged->kind == fs::PlaceKind::Secret)
            return std::unexpected(PathRefusal{false, "Permission denied", *resolved});
    }
    AcceptedPath accepted{*resolved, workspace_relative(*resolved, cwd)};
    // Comes from the read judgment alone, also when the caller is about to write.
    accepted.credential = read.verdict == fs::Verdict::Ask && read.kind == fs::PlaceKind::Credential;
    accepted.refused_write = write.verdict == fs::Verdict::Refuse;
    const auto runs_later = [&](const std::string& name) { return boundary.runs_later(name); };
    // Any one of the three signs is enough, and a path accepted for reading never gets the flag.
    // An entry must therefore be accepted with `writing` true before write_runs_later can rely on
    // it.
    accepted.runs_later = writing && (write.kind == fs::PlaceKind::RunsLater ||
                                      boundary.reach_in(*resolved, workspace_text, true) == fs::ToolReach::Ask ||
                                      std::any_of(names.begin(), names.end(), runs_later));
    return accepted;
}

// The flag is set before the content is known, so the content has to be looked at here.
bool write_runs_later(const AcceptedPath& entry, std::string_view content) {
    return entry.runs_later || fs::configures_git(entry.path, content);
}

std::expected<UniqueFd, int> open_accepted(const AcceptedPath& entry, std::string_view cwd, int flags) {
    auto workspace = open_workspace(cwd);
    if (!workspace) return std::unexpected(workspace.error());
    return open_beneath(workspace->get(), entry.relative, flags);
}

// For "src/a/b.txt" the folder is "src/a" and `name` is "b.txt"; for plain "b.txt" the folder is
// "", the workspace itself. On EISDIR `name` is left untouched.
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

// Any string in the expected value means success, even one with words in it; only the unexpected
// side is a failure.
std::expected<std::string, std::string> write_accepted(int folder_fd, const std::string& name,
                                                       const AcceptedPath& entry, std::string_view bytes) {
    auto written = fs::replace_file_at(folder_fd, name, entry.path, bytes, product_dir() / "snapshots");
    if (!written) {
        const fs::ReplaceFailure& failure = written.error();
        // A link met on the way gets the wording about a changed path; other failures keep the
        // text the replacement gave.
        return std::unexpected(met_link(failure.error_number) ? open_error_text(failure.error_number) : failure.text);
    }
    switch (*written) {
    case fs::InPlace::No: return std::string();
    case fs::InPlace::OtherNames:
        return std::string(" (the file has other names, hard links: it was written in place, so they show the new "
                           "text too; its old text is in the version history)");
    case fs::InPlace::FolderRefuses:
        return std::string(" (its folder takes no new files: the file was written in place; its old text is in the "
                           "version history)");
    }
    return std::string();
}

// ELOOP comes from a link that may not be followed, EXDEV from a path that would leave its
// starting folder or file system.
bool met_link(int error_number) { return error_number == ELOOP || error_number == EXDEV; }

// The link text says that nothing was read or written, so use it only for failures that come
// before either.
std::string open_error_text(int error_number) {
    if (met_link(error_number)) {
        return "the path changed after it was checked: a link now stands where a folder or file was, and links are "
               "not followed here (" +
               io_error_text(error_number) + "). Nothing was read or written; try again.";
    }
    return io_error_text(error_number);
}

// The content is shown whole, so the user sees everything that would be written.
std::string runs_later_question(std::string_view tool, const std::string& path, std::string_view content) {
    return fmt::format("{} {}\n# This file runs later (a start-up or settings file that a shell, git, an editor or "
                       "the desktop reads when it starts, a hidden file or folder where programs keep them, a "
                       "desktop entry, a program on the search path, Python's user site, or a repository's own "
                       "file: its hooks, its config or what that includes). New content, {} bytes:\n{}",
                       tool, path, content.size(), content);
}

// A credential entry asks for both uses. For other entries a read passes at once, and only an edit
// has its content searched for signs of a secret.
std::optional<std::string> refused_credential_content(std::string_view tool, const AcceptedPath& entry,
                                                      std::string_view content, const AskUser& ask, CredentialUse use) {
    // What is read is judged by its content at the door to the model; a change
    // made unseen could take away what shows a secret, so it asks here.
    if (!entry.credential && (use == CredentialUse::Read || find_secret_signs(content).empty())) return std::nullopt;
    return refused_credential_read(tool, entry.path, ask, use);
}

// As elsewhere here, nullopt means go on and a text means stop.
std::optional<std::string> refused_credential_read(std::string_view tool, const std::string& path, const AskUser& ask,
                                                   CredentialUse use) {
    const bool read = use == CredentialUse::Read;
    // An empty callback means there is nobody to ask, which refuses and never counts as consent.
    if (!ask) {
        return fmt::format("Permission denied: this file holds credentials and nobody could be asked to allow {} it.",
                           read ? "reading" : "changing");
    }
    return refusal_text(ask(fmt::format("{} {}\n# This file holds credentials (keys, tokens or passwords). Allow the "
                                        "assistant to {}?",
                                        tool, path, read ? "read its content" : "change it")));
}

}  // namespace velsor::ai::tools
