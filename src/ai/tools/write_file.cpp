// write_file: creates or replaces a whole file of the workspace.

#include "ai/tools/builtin_tools.hpp"
#include "ai/tools/file_tools.hpp"
#include "ai/tools/line_edits.hpp"
#include "ai/tools/sensitive_paths.hpp"
#include "ai/tools/tool_args.hpp"
#include "ai/tools/workspace_files.hpp"
#include "fs/file_io.hpp"
#include "fs/path_guard.hpp"
#include "util/file_reader.hpp"
#include "util/open_beneath.hpp"
#include "util/os_error.hpp"
#include "util/secret_signs.hpp"
#include "util/utf8.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace velsor::ai::tools {
namespace {
constexpr size_t kContentLimit = 1'048'576;
// The largest file being replaced that is looked at for a secret: key and
// token files are small, and a file past this is taken for none.
constexpr size_t kOldContentLooked = 4 * 1'048'576;

// True when the file being replaced holds a secret: replacing it unseen could take the secret away.
bool replaces_credential(const AcceptedPath& entry, std::string_view cwd) {
    if (entry.credential) return true;
    auto old = open_accepted(entry, cwd, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    struct stat st;
    if (!old || ::fstat(old->get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    auto held = read_open_file(old->get(), kOldContentLooked);
    return held && !find_secret_signs(*held).empty();
}

// The form of the file `name` in `folder_fd` replaces: a new file's when
// there is none, or when it is no UTF-8 text (its form is then not known).
FileForm form_of_existing(int folder_fd, const std::string& name) {
    auto old = open_beneath(folder_fd, name, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    struct stat st;
    if (!old || ::fstat(old->get(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    auto bytes = read_open_file(old->get(), fs::kFileReadLimit);
    if (!bytes || !utf8::is_valid(*bytes)) return {};
    return form_of(*bytes);
}

std::string write_folder(std::string_view path, std::string_view content, const AcceptedPath& accepted,
                         std::string_view cwd) {
    if (!content.empty()) {
        return fmt::format("Failed to write file: '{}' ends in '/', so it names a folder, which holds no content. "
                           "Nothing was written; give the file's name (e.g. '{}notes.md').",
                           path, path);
    }
    auto workspace = open_accepted(AcceptedPath{accepted.path, ""}, cwd, O_RDONLY | O_DIRECTORY);
    if (!workspace) return "Failed to create directory: " + open_error_text(workspace.error());
    if (auto there = open_beneath(workspace->get(), accepted.relative, O_PATH); there) {
        struct stat st;
        if (::fstat(there->get(), &st) == 0 && S_ISDIR(st.st_mode)) return "Folder already exists: " + accepted.path;
        return fmt::format("Failed to create directory: {} is a file, not a folder. Nothing was written.",
                           accepted.path);
    }
    auto made = make_folders_beneath(workspace->get(), accepted.relative);
    if (!made) return "Failed to create directory: " + open_error_text(made.error());
    return fmt::format("Folder created: {} ('{}' ends in '/', so it names a folder; no file was written)",
                       accepted.path, path);
}
}  // namespace

std::string write_file_tool(const nlohmann::json& args, std::string_view cwd, const AskUser& ask) {
    if (cwd.empty()) return "Cannot write files: no workspace directory is open.";
    const std::string path = string_arg_or(args, "path", "");
    const std::string content = string_arg_or(args, "content", "");
    if (path.empty()) return "Please provide a file path";
    if (content.size() > kContentLimit) return fmt::format("Content too large: {} bytes (max 1MB)", content.size());
    if (is_sensitive_tool_path(path)) return fmt::format("Cannot write to sensitive path: {}", path);
    auto accepted = accept_workspace_path(path, cwd, MissingFolders::Allow, true);
    if (!accepted && accepted.error().outside) return accepted.error().text;
    // "x/../.env" and "./.bashrc" pass the tests on the text as sent; the place they name does not.
    if (accepted && accepted->refused_write) return fmt::format("Cannot write to sensitive path: {}", path);
    if (!accepted) return "Failed to write file: " + accepted.error().text;
    // A name ending in "/" is a folder's: made as asked, never a file under the folder's name.
    if (names_folder(path)) return write_folder(path, content, *accepted, cwd);
    if (replaces_credential(*accepted, cwd)) {
        if (auto refused = refused_credential_read("write_file", accepted->path, ask, CredentialUse::Edit)) {
            return *refused;
        }
    }
    if (write_runs_later(*accepted, content)) {
        if (!ask) return "Failed to write file: this file runs later and nobody could be asked to allow it.";
        if (auto refused = refusal_text(ask(runs_later_question("write_file", accepted->path, content)))) {
            return *refused;
        }
    }

    std::string name;
    auto folder = open_accepted_folder(*accepted, cwd, true, name);
    if (!folder) return "Failed to create directory: " + open_error_text(folder.error());
    // The mark and line ends of the file replaced are its own, whatever the model's text has.
    const std::string bytes = in_file_form(content, form_of_existing(folder->get(), name));
    auto written = write_accepted(folder->get(), name, *accepted, bytes);
    if (!written) return "Failed to write file: " + written.error();
    return fmt::format("File written: {} ({} bytes){}{}", accepted->path, bytes.size(), link_note(path, cwd), *written);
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
        [](const nlohmann::json& args, ToolContext& context) -> ToolOutcome {
            return write_file_tool(args, context.cwd, ask_user_of(context, AskedAbout::ShellCommand));
        });
}

}  // namespace velsor::ai::tools
