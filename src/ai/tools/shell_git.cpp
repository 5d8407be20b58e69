#include "ai/tools/shell_git.hpp"

#include "ai/tools/shell_words.hpp"
#include "fs/path_guard.hpp"
#include "git/read_only_git.hpp"
#include "util/text.hpp"
#include "util/text_lines.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>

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
std::string git_function(git::SubmoduleWorkTrees submodules) {
    std::string arms;
    for (std::string_view sub : git::subcommands_with_read_only_options()) {
        std::string options;
        for (const auto& option : git::read_only_options(sub, submodules)) options += fmt::format(" '{}'", option);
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
// Options that choose what a look covers (which commits, which files, how
// renames and copies pair them): the names look keeps them; the others only
// change how it prints.
constexpr std::string_view kSelectingOptions[] = {
    "-n",         "--max-count",    "--skip",          "--since",        "--until",      "--after",
    "--before",   "--author",       "--committer",     "--grep",         "--all-match",  "--invert-grep",
    "-i",         "--regexp-ignore-case", "--all",     "--branches",     "--tags",       "--remotes",
    "--first-parent", "--merges",   "--no-merges",     "--follow",       "--cherry-pick", "--boundary",
    "--full-history", "--simplify-by-decoration", "--no-walk", "--no-renames", "--find-renames", "-M",
    "-C",         "-B",             "--diff-filter",   "--full-diff",    "--cached",     "--staged",
    "--merge-base", "-R",           "-S",              "-G",
};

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

// A path below the top as git reads it in "REV:path": "./" and ".." taken
// away; nullopt when it climbs above the top.
std::optional<std::string> top_relative(std::string_view path) {
    std::vector<std::string_view> parts;
    for (size_t at = 0; at <= path.size();) {
        const size_t end = std::min(path.find('/', at), path.size());
        const std::string_view part = path.substr(at, end - at);
        if (part == "..") {
            if (parts.empty()) return std::nullopt;
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = end + 1;
    }
    std::string out;
    for (std::string_view part : parts) out += (out.empty() ? "" : "/") + std::string(part);
    return out;
}

// The path an operand names an object by: "REV:path", ":path", ":N:path"
// (git cuts at the first ":" outside "{…}"). nullopt for an id, a tag, a
// ref, or a path above the top.
std::optional<std::string> path_named(std::string_view operand) {
    if (operand.starts_with(":/")) return std::nullopt;  // a search of the commit messages
    if (operand.starts_with(':')) {
        std::string_view rest = operand.substr(1);
        if (rest.size() >= 2 && rest[0] >= '0' && rest[0] <= '3' && rest[1] == ':') rest.remove_prefix(2);
        return top_relative(rest);
    }
    int depth = 0;
    for (size_t i = 0; i < operand.size(); ++i) {
        if (operand[i] == '{') ++depth;
        else if (operand[i] == '}' && depth > 0) --depth;
        else if (operand[i] == ':' && depth == 0) return top_relative(operand.substr(i + 1));
    }
    return std::nullopt;
}

// An object an operand names, as git resolved it.
struct Named {
    std::string id;
    bool negative = false;  // "^A" of a range
};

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

    // The single rule of which files hold credentials by their name, on the
    // path as it stands in the work tree.
    bool is_credential(std::string_view path) { return fs::is_credential_path(workspace + "/" + std::string(path)); }

    // The objects an operand names as git resolves it (both ends of a range);
    // none for a path. nullopt when git says what no resolved name gives.
    std::optional<std::vector<Named>> objects_of(const std::string& operand) {
        const auto& out = look({"rev-parse", "--revs-only", "--end-of-options", operand});
        if (!out) return std::nullopt;
        std::vector<Named> ids;
        for (std::string_view line : split_lines(*out)) {
            const bool negative = line.starts_with('^');
            if (negative) line.remove_prefix(1);
            if (!is_object_id(line)) return std::nullopt;
            ids.push_back({std::string(line), negative});
        }
        return ids;
    }

    // What the object is once its tags are peeled: "commit", "tree" or "blob".
    std::optional<std::string> peeled_type(const std::string& id) {
        const auto& out = look({"cat-file", "-t", id + "^{}"});
        if (!out) return std::nullopt;
        return text::trim(*out);
    }

    // The paths the index and HEAD's tree give a blob: what a look at it by
    // its id alone shows. Empty when neither holds it.
    std::optional<std::vector<std::string>> paths_of_blob(const std::string& id) {
        const auto& index = look({"ls-files", "--stage", "-z"});
        const auto& head = look({"ls-tree", "-r", "-z", "--full-tree", "HEAD"});
        if (!index) return std::nullopt;
        std::vector<std::string> paths;
        // "<mode> <blob> <stage>\t<path>" and "<mode> blob <blob>\t<path>".
        auto collect = [&](const std::string& listing) {
            for (std::string_view entry : nul_fields(listing)) {
                const size_t tab = entry.find('\t');
                if (tab == std::string_view::npos) continue;
                if (entry.substr(0, tab).find(id) != std::string_view::npos) paths.emplace_back(entry.substr(tab + 1));
            }
        };
        collect(*index);
        if (head) collect(*head);
        return paths;
    }

    // The names a look prints contents under: the look asked for its names
    // and statuses alone, with the options that choose what it covers.
    std::optional<std::vector<std::string>> printed_names(std::string_view subcommand, const ReadWords& words,
                                                          const std::vector<std::string>& revisions,
                                                          const std::vector<std::string>& pathspecs) {
        std::vector<std::string> args = {std::string(subcommand)};
        for (size_t i = 0; i < words.options.size() && i < words.spelled.size(); ++i)
            if (std::ranges::find(kSelectingOptions, words.options[i]) != std::end(kSelectingOptions))
                args.insert(args.end(), words.spelled[i].begin(), words.spelled[i].end());
        args.insert(args.end(), {"--name-status", "-z", "--no-color"});
        if (subcommand != "diff") args.emplace_back("--format=");
        args.insert(args.end(), revisions.begin(), revisions.end());
        args.emplace_back("--");
        args.insert(args.end(), pathspecs.begin(), pathspecs.end());
        const auto& out = look(args);
        if (!out) return std::nullopt;
        // "<status>\0<path>\0", two paths for a rename or a copy; a merge's statuses one letter per parent.
        std::vector<std::string> names;
        const auto fields = nul_fields(*out);
        for (size_t i = 0; i < fields.size(); ++i) {
            const std::string_view status = fields[i];
            const bool letters = !status.empty() && status.size() <= 16 &&
                                 std::ranges::all_of(status, [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
            if (!letters || !(status[0] >= 'A' && status[0] <= 'Z')) return std::nullopt;
            const size_t paths = status[0] == 'R' || status[0] == 'C' ? 2 : 1;
            if (i + paths >= fields.size()) return std::nullopt;
            for (size_t p = 1; p <= paths; ++p) names.emplace_back(fields[i + p]);
            i += paths;
        }
        return names;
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
    std::vector<std::string> revisions, pathspecs = words.after_dashes;
    std::vector<std::string> tree_prefixes;
    bool commits = false, trees = false;
    for (const std::string& operand : words.operands) {
        const auto objects = repository.objects_of(operand);
        if (!objects) return true;
        if (objects->empty()) {
            pathspecs.push_back(operand);
            continue;
        }
        bool operand_commits = false, operand_trees = false;
        for (const Named& object : *objects) {
            const auto type = repository.peeled_type(object.id);
            if (!type) return true;
            if (*type == "blob") {
                // Printed whole by show, compared by diff: judged by the path it is named by.
                std::vector<std::string> paths;
                if (objects->size() == 1) {
                    if (auto named = path_named(operand)) paths.push_back(*named);
                }
                if (paths.empty()) {
                    auto held = repository.paths_of_blob(object.id);
                    if (!held || held->empty()) return true;  // a blob by its id alone may be any file's content
                    paths = std::move(*held);
                }
                if (std::ranges::any_of(paths, [&](const std::string& path) { return repository.is_credential(path); }))
                    return true;
            } else if (*type == "commit") {
                operand_commits = true;
                // show prints an annotated tag's own text before its commit: the names look takes the commit.
                if (subcommand == "show") revisions.push_back((object.negative ? "^" : "") + object.id + "^{commit}");
            } else if (*type == "tree") {
                operand_trees = true;
                tree_prefixes.push_back(path_named(operand).value_or(""));
            } else {
                return true;
            }
        }
        if (subcommand != "show" && (operand_commits || operand_trees)) revisions.push_back(operand);
        commits = commits || operand_commits;
        trees = trees || operand_trees;
    }
    if (!contents) return false;
    // show prints its trees as their names, and with no revision shows HEAD;
    // diff without a revision compares the working changes, with blobs only the blobs.
    const bool blobs_only = !words.operands.empty() && !commits && !trees && pathspecs.size() == words.after_dashes.size();
    if (subcommand == "show" && !commits && !words.operands.empty() && revisions.empty() &&
        pathspecs.size() == words.after_dashes.size())
        return false;
    if (subcommand == "diff" && blobs_only) return false;
    const auto names = repository.printed_names(subcommand, words, revisions, pathspecs);
    if (!names) return true;
    if (subcommand == "diff" && trees) tree_prefixes.emplace_back();
    else tree_prefixes = {""};
    for (const std::string& name : *names) {
        for (const std::string& prefix : tree_prefixes)
            if (repository.is_credential(prefix.empty() ? name : prefix + "/" + name)) return true;
    }
    return false;
}

bool command_runs_git(std::string_view command) {
    return script_runs_git(shell::parse_shell_words(command).script, 0);
}

Result<ShellRunExtras> read_only_git_extras(std::string_view workspace) {
    auto env = VELSOR_TRY(git::read_only_environment(std::filesystem::path(std::string(workspace)), kGitLookTimeout));
    return ShellRunExtras{std::move(env.variables), git_function(env.submodules)};
}

}  // namespace velsor::ai::tools
