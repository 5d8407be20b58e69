// write_file: creates or replaces a whole file of the workspace.

#include "ai/tools/builtin_tools.hpp"
#include "ai/tools/file_tools.hpp"
#include "ai/tools/sensitive_paths.hpp"
#include "ai/tools/tool_args.hpp"
#include "ai/tools/workspace_files.hpp"
#include "fs/path_guard.hpp"
#include "util/file_reader.hpp"
#include "util/file_writer.hpp"
#include "util/os_error.hpp"
#include "util/secret_signs.hpp"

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
    if (names_link(path, cwd)) return "Failed to write file: " + io_error_text(ELOOP);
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
    if (auto written = write_file_atomically_at(folder->get(), name, content); !written) {
        return "Failed to write file: " + open_error_text(written.error().error_number);
    }
    return fmt::format("File written: {} ({} bytes)", accepted->path, content.size());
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
