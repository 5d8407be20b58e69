// grep_files: lines of the workspace's text files that contain a keyword.

#include "ai/tools/builtin_tools.hpp"
#include "ai/tools/file_tools.hpp"
#include "ai/tools/line_finder.hpp"
#include "ai/tools/tool_args.hpp"
#include "ai/tools/workspace_files.hpp"
#include "ai/tools/workspace_path.hpp"
#include "fs/fs_commands.hpp"
#include "fs/path_guard.hpp"
#include "util/open_beneath.hpp"
#include "util/text.hpp"
#include "util/text_case.hpp"
#include "util/unique_fd.hpp"
#include "util/utf8.hpp"

#include <fmt/format.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <vector>

namespace velsor::ai::tools {
namespace {

constexpr int kMaxDepth = 8;
constexpr size_t kMaxHits = 50;
constexpr size_t kLineBytes = 500;

struct Grep {
    std::string root;  // canonical, for the sensitive-path guard
    LineFinder finder;
    std::optional<std::string> file_pattern;
    std::vector<std::string> hits;
    const fs::ToolBoundary& boundary;  // the program's own files, never read
    std::vector<std::string> credentials{};  // credential files met, searched only once the user allows it

    bool full() const { return hits.size() >= kMaxHits; }

    bool name_selected(std::string_view name) const {
        if (!file_pattern) return true;
        const std::string lowered = unicode_lower(name);
        if (file_pattern->size() >= 2 && file_pattern->starts_with("*.")) {
            const std::string ending = "." + unicode_lower(std::string_view(*file_pattern).substr(2));
            return lowered.ends_with(ending);
        }
        return lowered == unicode_lower(*file_pattern);
    }

    void scan_file(UniqueFd fd, const std::string& relative) {
        finder.scan(fd, [&](const FoundLine& line) {
            hits.push_back(fmt::format("{}:{}: {}{}", relative, line.number, line.head, line.cut ? "..." : ""));
            return !full();
        });
    }

    void walk(int folder_fd, const std::string& relative, int depth) {
        if (depth > kMaxDepth || full()) return;
        DIR* dir = ::fdopendir(folder_fd);
        if (!dir) {
            ::close(folder_fd);
            return;
        }
        while (dirent* item = ::readdir(dir)) {
            if (full()) break;
            const std::string name = item->d_name;
            // A path with U+FFFD in place of bytes that are not UTF-8 would
            // lead the model to whatever carries that U+FFFD for real.
            if (name.empty() || name.front() == '.' || !utf8::is_valid(name)) continue;
            struct stat st;
            if (::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            const std::string child = relative.empty() ? name : relative + "/" + name;
            // What read_file refuses stays unread here too.
            const std::string full_path = root + "/" + child;
            if (fs::is_sensitive_path(full_path) || boundary.holds_state(full_path)) continue;
            if (S_ISDIR(st.st_mode)) {
                int sub = ::openat(::dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (sub >= 0) walk(sub, child, depth + 1);
            } else if (S_ISREG(st.st_mode) && name_selected(name) && fs::is_credential_path(full_path)) {
                credentials.push_back(child);
            } else if (S_ISREG(st.st_mode) && name_selected(name)) {
                UniqueFd file(::openat(::dirfd(dir), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
                struct stat opened;
                // Read once: what the lines show is judged at the door to the model.
                if (file && ::fstat(file.get(), &opened) == 0 && S_ISREG(opened.st_mode)) scan_file(std::move(file), child);
            }
        }
        ::closedir(dir);
    }

    // One question for all the credential files the search met; without a yes they stay unread.
    void scan_credentials(int folder, const AskUser& ask, std::string_view pattern) {
        if (credentials.empty() || full() || !ask) return;
        std::string shown = fmt::format("grep_files {}\n# These files hold credentials (keys, tokens or passwords). "
                                        "Allow the assistant to search their content?",
                                        pattern);
        for (const auto& file : credentials) shown += "\n" + root + "/" + file;
        if (refusal_text(ask(shown))) return;
        for (const auto& file : credentials) {
            if (full()) break;
            auto opened = open_beneath(folder, file, O_RDONLY | O_NONBLOCK);
            struct stat st;
            if (opened && ::fstat(opened->get(), &st) == 0 && S_ISREG(st.st_mode)) scan_file(std::move(*opened), file);
        }
    }
};

}  // namespace

std::string grep_files_tool(const nlohmann::json& args, std::string_view cwd, const AskUser& ask) {
    const std::string dir = string_arg_or(args, "dir", ".");
    const std::string pattern = string_arg_or(args, "pattern", "");
    auto resolved = resolve_workspace_path(dir, cwd);
    if (!resolved) return access_denied(dir);
    if (is_blank(pattern)) return "No matching content found";
    auto root = fs::canonicalize(*resolved);
    if (!root) return "Error: Directory does not exist";
    const fs::ToolBoundary boundary = fs::ToolBoundary::current();
    if (fs::is_sensitive_path(*root) || boundary.holds_state(fs::path_text(*root))) return "Error: Permission denied";
    Grep grep{root->native(), LineFinder(pattern, kLineBytes), string_arg(args, "file_pattern"), {}, boundary};
    // Opened below the workspace through no link: a folder swapped for a link
    // since the check fails here instead of leading the walk outside.
    const AcceptedPath checked{root->native(), workspace_relative(root->native(), cwd)};
    auto folder = open_accepted(checked, cwd, O_RDONLY | O_DIRECTORY);
    if (!folder && met_link(folder.error())) return "Error: " + open_error_text(folder.error());
    if (folder) {
        // The walk closes its handle; the credential files are opened again beneath the same folder.
        const UniqueFd again(::fcntl(folder->get(), F_DUPFD_CLOEXEC, 0));
        grep.walk(folder->release(), "", 0);
        if (again) grep.scan_credentials(again.get(), ask, pattern);
    }
    if (grep.hits.empty()) return "No matching content found";
    std::string out;
    for (size_t i = 0; i < grep.hits.size(); ++i) out += (i ? "\n" : "") + grep.hits[i];
    return out;
}

std::shared_ptr<Tool> make_grep_files_tool() {
    return make_builtin_tool(
        "grep_files",
        "Search file contents by keyword. Returns matching lines with file path and line number. Use this to find "
        "code, text, or patterns inside files.",
        [] {
            return object_schema({{"dir", "string", "Search directory"},
                                  {"pattern", "string", "Search keyword (case-insensitive)"},
                                  {"file_pattern", "string", "Optional filename filter, e.g. *.rs, *.tsx"}},
                                 {"dir", "pattern"});
        },
        [](const nlohmann::json& args, ToolContext& context) -> ToolOutcome {
            return grep_files_tool(args, context.cwd, ask_user_of(context, AskedAbout::CredentialFile));
        });
}

}  // namespace velsor::ai::tools
