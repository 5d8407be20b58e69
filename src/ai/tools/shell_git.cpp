#include "ai/tools/shell_git.hpp"

#include "ai/tools/shell_words.hpp"
#include "fs/path_guard.hpp"
#include "git/read_only_git.hpp"
#include "util/text.hpp"
#include "util/text_case.hpp"
#include "util/text_lines.hpp"
#include "util/unique_fd.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

namespace velsor::ai::tools {
namespace {

constexpr std::chrono::seconds kGitLookTimeout{10};

bool script_runs_git(const shell::Script& script, int depth);

bool word_runs_git(const shell::Word& word, int depth) {
    for (const auto& s : word.substitutions)
        if (script_runs_git(s, depth + 1)) return true;
    return false;
}

bool command_starts_git(const shell::Command& c, int depth) {
    if (c.kind == shell::CommandKind::Simple && !c.words.empty() && c.words[0].text == "git") return true;
    for (const auto& w : c.assignments)
        if (word_runs_git(w, depth)) return true;
    for (const auto& w : c.words)
        if (word_runs_git(w, depth)) return true;
    for (const auto& body : c.bodies)
        if (script_runs_git(body, depth + 1)) return true;
    return false;
}

bool script_runs_git(const shell::Script& script, int depth) {
    if (depth > shell::kMaxNesting) return true;
    for (const auto& p : script.pipelines)
        for (const auto& stage : p.stages)
            if (command_starts_git(stage, depth)) return true;
    return false;
}

// One line, so that the shell's line numbers in what it reports are off by one
// only. `command git` is the program, never the function again.
std::string git_function() {
    std::string arms;
    for (std::string_view sub : git::subcommands_with_read_only_options()) {
        std::string options;
        for (const auto& option : git::read_only_options(sub)) options += fmt::format(" '{}'", option);
        arms += fmt::format("{0}) shift; command git --no-pager {0}{1} \"$@\";; ", sub, options);
    }
    return "git() { while [ \"$1\" = --no-pager ]; do shift; done; case \"$1\" in " + arms +
           "*) command git --no-pager \"$@\";; esac; }\n";
}

// ---- what a look may print of the repository's files

// Options after which a look prints the files' contents or searches them: a
// patch and what implies one, the lines --check finds, the pickaxe's answer
// about a text in them.
constexpr std::string_view kContentOptions[] = {
    "-p",      "-u",       "--patch",           "-U", "--unified", "--binary", "--word-diff", "--color-words",
    "--check", "--function-context", "-S", "-G",
};
// Options that ask show and diff for another output in place of the patch.
constexpr std::string_view kOtherOutputs[] = {
    "--stat", "--shortstat", "--numstat", "--name-only", "--name-status", "--dirstat", "--summary",
    "--raw",  "-s",          "--no-patch", "--quiet",
};
// Options with which a file the pathspecs leave out still reaches a patch:
// its earlier names followed, the whole commit shown, a copy's source.
constexpr std::string_view kWideningOptions[] = {"--follow", "--full-diff", "-C"};

template <typename Names>
bool has_option(const ReadWords& words, const Names& names) {
    return std::ranges::any_of(words.options, [&](const std::string& option) {
        return std::ranges::find(names, option) != std::end(names);
    });
}

bool is_object_id(std::string_view text) {
    return (text.size() == 40 || text.size() == 64) &&
           std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The pieces of git's -z output, each with the line feeds git puts between
// records taken off its front.
std::vector<std::string_view> nul_fields(std::string_view bytes) {
    std::vector<std::string_view> fields;
    for (size_t at = 0; at < bytes.size();) {
        size_t end = bytes.find('\0', at);
        if (end == std::string_view::npos) end = bytes.size();
        std::string_view field = bytes.substr(at, end - at);
        while (field.starts_with('\n')) field.remove_prefix(1);
        if (!field.empty()) fields.push_back(field);
        at = end + 1;
    }
    return fields;
}

// What the repository holds: every path of its index and every path a commit
// changed, with the blobs that stood there.
struct HeldFiles {
    std::set<std::string> credential_paths;
    std::set<std::string> credential_blobs, other_blobs;
};

// A pathspec git matches as the path it names and what lies below it: no
// magic, no pattern; relative to the top, where the looks run.
std::optional<std::string> literal_pathspec(std::string_view spec) {
    if (spec.starts_with(':') || spec.find_first_of("*?[\\") != std::string_view::npos) return std::nullopt;
    std::vector<std::string_view> parts;
    for (size_t at = 0; at <= spec.size();) {
        size_t end = std::min(spec.find('/', at), spec.size());
        const std::string_view part = spec.substr(at, end - at);
        if (part == "..") {
            if (parts.empty()) return std::nullopt;
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = end + 1;
    }
    if (parts.empty()) return std::nullopt;  // the whole tree
    std::string path;
    for (std::string_view part : parts) path += (path.empty() ? "" : "/") + std::string(part);
    return unicode_lower(path);
}

// Whether a patch of `path` passes the pathspecs: all of them literal paths
// (compared in any letter case), one of them the path or a folder above it.
bool passes(const std::vector<std::string>& pathspecs, const std::string& path) {
    if (pathspecs.empty()) return true;
    const std::string lowered = unicode_lower(path);
    return std::ranges::any_of(pathspecs, [&](const std::string& spec) {
        const auto literal = literal_pathspec(spec);
        return !literal || lowered == *literal || lowered.starts_with(*literal + "/");
    });
}

}  // namespace

struct RepositoryLooks::State {
    explicit State(std::string_view workspace_text)
        : workspace(workspace_text), git(std::filesystem::path(workspace), kGitLookTimeout) {}

    // What git printed for `args`, asked once; nullopt when it failed.
    const std::optional<std::string>& look(const std::vector<std::string>& args) {
        auto [at, asked] = answers.try_emplace(args);
        if (asked) {
            if (auto out = git.run(args)) at->second = std::move(*out);
        }
        return at->second;
    }

    // The single rule of which files hold credentials, on the path as it
    // stands in the work tree.
    bool is_credential(std::string_view path) {
        return fs::is_credential_path(workspace + "/" + std::string(path));
    }

    // The work tree's file at `path`, only when it is a regular one (no link
    // followed, no FIFO waited on), by what it holds.
    bool work_tree_file_holds_credential(std::string_view path) {
        const UniqueFd fd(::open((workspace + "/" + std::string(path)).c_str(),
                                 O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat st;
        return fd && ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && fs::holds_credential(fd.get());
    }

    // The objects an operand names as git resolves it (both ends of a range,
    // the blob of REV:path); none for a path. nullopt when git says what no
    // resolved name gives.
    std::optional<std::vector<std::string>> objects_of(const std::string& operand) {
        const auto& out = look({"rev-parse", "--revs-only", "--end-of-options", operand});
        if (!out) return std::nullopt;
        std::vector<std::string> ids;
        for (std::string_view line : split_lines(*out)) {
            if (line.starts_with('^')) line.remove_prefix(1);
            if (!is_object_id(line)) return std::nullopt;
            ids.emplace_back(line);
        }
        return ids;
    }

    // What the object is once its tags are peeled: "commit", "tree" or "blob".
    std::optional<std::string> peeled_type(const std::string& id) {
        const auto& out = look({"cat-file", "-t", id + "^{}"});
        if (!out) return std::nullopt;
        return text::trim(*out);
    }

    // The index and the whole history: every ref, every reflog entry and
    // `commits` besides (which may be reachable from none), merges against
    // each parent and root commits whole, renames as a removal and an addition.
    std::optional<HeldFiles> held_files(const std::vector<std::string>& commits) {
        std::vector<std::string> args = {"log",          "--all", "--reflog",  "--root", "--diff-merges=separate",
                                         "--no-renames", "--raw", "--no-abbrev", "-z",   "--format="};
        args.insert(args.end(), commits.begin(), commits.end());
        const auto& history = look(args);
        const auto& index = look({"ls-files", "--stage", "-z"});
        if (!history || !index) return std::nullopt;
        HeldFiles held;
        auto hold = [&](std::string_view path, std::initializer_list<std::string_view> blobs) {
            const bool credential = is_credential(path);
            if (credential) held.credential_paths.emplace(path);
            for (std::string_view blob : blobs) (credential ? held.credential_blobs : held.other_blobs).emplace(blob);
        };
        // ":<mode> <mode> <blob> <blob> <status>", then its path, or two for a rename or a copy.
        const auto fields = nul_fields(*history);
        for (size_t i = 0; i < fields.size(); ++i) {
            const std::string_view record = fields[i];
            const size_t status_at = record.rfind(' ');
            if (!record.starts_with(':') || status_at == std::string_view::npos || status_at + 1 >= record.size())
                return std::nullopt;
            const std::string_view ids = record.substr(0, status_at);
            const std::string_view to = ids.substr(ids.rfind(' ') + 1);
            const std::string_view before_to = ids.substr(0, ids.rfind(' '));
            const std::string_view from = before_to.substr(before_to.rfind(' ') + 1);
            const size_t paths = record[status_at + 1] == 'R' || record[status_at + 1] == 'C' ? 2 : 1;
            if (!is_object_id(from) || !is_object_id(to) || i + paths >= fields.size()) return std::nullopt;
            for (size_t p = 1; p <= paths; ++p) hold(fields[i + p], {from, to});
            i += paths;
        }
        // "<mode> <blob> <stage>\t<path>"; the working changes print the work tree's file, judged as
        // `cat` judges it, by what it holds too.
        for (std::string_view entry : nul_fields(*index)) {
            const size_t tab = entry.find('\t');
            const size_t space = entry.find(' ');
            if (tab == std::string_view::npos || space == std::string_view::npos) return std::nullopt;
            const std::string_view path = entry.substr(tab + 1);
            if (!is_credential(path) && work_tree_file_holds_credential(path)) held.credential_paths.emplace(path);
            hold(path, {entry.substr(space + 1, entry.find(' ', space + 1) - space - 1)});
        }
        return held;
    }

    // Each blob below a tree: "<mode> <type> <object>\t<path>".
    std::optional<std::vector<std::pair<std::string, std::string>>> tree_blobs(const std::string& tree) {
        const auto& out = look({"ls-tree", "-r", "-z", "--end-of-options", tree});
        if (!out) return std::nullopt;
        std::vector<std::pair<std::string, std::string>> blobs;
        for (std::string_view entry : nul_fields(*out)) {
            const size_t tab = entry.find('\t');
            if (tab == std::string_view::npos) return std::nullopt;
            const std::string_view head = entry.substr(0, tab);
            if (head.find(" blob ") == std::string_view::npos) continue;  // a submodule's commit
            blobs.emplace_back(head.substr(head.rfind(' ') + 1), entry.substr(tab + 1));
        }
        return blobs;
    }

    std::string workspace;
    git::ReadOnlyLooks git;
    std::map<std::vector<std::string>, std::optional<std::string>> answers;
};

RepositoryLooks::RepositoryLooks(std::string_view workspace) : m_state(std::make_unique<State>(workspace)) {}
RepositoryLooks::~RepositoryLooks() = default;

bool git_look_may_print_credentials(std::string_view subcommand, const ReadWords& words, const RepositoryLooks& looks) {
    const bool contents = has_option(words, kContentOptions) || (subcommand != "log" && !has_option(words, kOtherOutputs));
    // show prints a blob it is given whatever the output asked for.
    if (!contents && (subcommand != "show" || words.operands.empty())) return false;
    RepositoryLooks::State& repository = looks.state();
    std::vector<std::string> commits, trees, blobs, pathspecs = words.after_dashes;
    bool revisions = false;
    for (const std::string& operand : words.operands) {
        const auto objects = repository.objects_of(operand);
        if (!objects) return true;
        if (objects->empty()) pathspecs.push_back(operand);
        revisions = revisions || !objects->empty();
        for (const std::string& id : *objects) {
            const auto type = repository.peeled_type(id);
            if (!type) return true;
            if (*type == "commit") commits.push_back(id);
            else if (*type == "tree") trees.push_back(id);
            else if (*type == "blob") blobs.push_back(id);
            else return true;
        }
    }
    // Without a revision, show shows HEAD and diff the working changes.
    const bool patches = contents && (subcommand == "log" || !revisions || !commits.empty());
    if (!patches && blobs.empty() && (trees.empty() || !contents)) return false;
    const auto held = repository.held_files(commits);
    if (!held) return true;
    // A blob git lists nowhere may be any file's content.
    auto known_plain = [&](const std::string& blob) {
        return held->other_blobs.contains(blob) && !held->credential_blobs.contains(blob);
    };
    // A blob given is printed whole: judged by what it holds too, as a file about to be read is.
    auto plain_content = [&](const std::string& blob) {
        const auto& content = repository.look({"cat-file", "blob", blob});
        return content && !fs::looks_like_credential(*content);
    };
    if (!std::ranges::all_of(blobs, known_plain) || !std::ranges::all_of(blobs, plain_content)) return true;
    if (contents && subcommand == "diff") {
        for (const std::string& tree : trees) {
            const auto below = repository.tree_blobs(tree);
            if (!below) return true;
            for (const auto& [blob, path] : *below)
                if (repository.is_credential(path) || !known_plain(blob)) return true;
        }
    }
    if (!patches) return false;
    const bool narrowed = !has_option(words, kWideningOptions) && trees.empty() && blobs.empty();
    return std::ranges::any_of(held->credential_paths, [&](const std::string& path) {
        return !narrowed || passes(pathspecs, path);
    });
}

bool git_remote_addresses_hold_secrets(const RepositoryLooks& looks) {
    const auto& listed = looks.state().look({"remote", "-v"});
    if (!listed) return true;
    // "<name>\t<address> (fetch)"
    for (std::string_view line : split_lines(*listed)) {
        const size_t tab = line.find('\t'), kind = line.rfind(" (");
        if (tab == std::string_view::npos || kind == std::string_view::npos || kind < tab) return true;
        const std::string_view address = line.substr(tab + 1, kind - tab - 1);
        const size_t scheme_end = address.find("://");
        if (scheme_end == std::string_view::npos) continue;  // a path, or user@host:path, which has no password
        const std::string_view after = address.substr(scheme_end + 3);
        const size_t at = after.find('@');
        if (at == std::string_view::npos || at > after.find('/')) continue;
        const std::string scheme = text::ascii_lower(address.substr(0, scheme_end));
        const bool web = scheme == "http" || scheme == "https" || scheme == "ftp" || scheme == "ftps";
        if (web || after.substr(0, at).find(':') != std::string_view::npos) return true;
    }
    return false;
}

bool command_runs_git(std::string_view command) {
    return script_runs_git(shell::parse_shell_words(command).script, 0);
}

Result<ShellRunExtras> read_only_git_extras(std::string_view workspace) {
    auto env = VELSOR_TRY(git::read_only_environment(std::filesystem::path(std::string(workspace)), kGitLookTimeout));
    return ShellRunExtras{std::move(env), git_function()};
}

}  // namespace velsor::ai::tools
