#include "git/git_commands.hpp"

#include "git/git_paths.hpp"
#include "git/read_only_git.hpp"
#include "git/git_runner.hpp"
#include "util/text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

namespace velsor::git {
namespace {

// Runs that only read start none of the repository's programs.
const RunSettings kReading{.programs = RepositoryPrograms::Off};
// File arguments are names: ":(glob)*" or ":/" must not widen the change.
const RunSettings kLiteralPaths{{}, {{"GIT_LITERAL_PATHSPECS", "1"}}};
// The panel has no way to name an upstream branch: the first push of a branch
// sets it, so that the push works and later pulls know where to pull from.
const RunSettings kPushing{{{"push.autoSetupRemote", "true"}}, {}};
// A commit and a pull say why they failed on either stream: "nothing to
// commit" and a merge stopped at a conflict are told on standard output.
const RunSettings kReporting{{}, {}, FailureText::OutputThenError};

constexpr const char* kNoIdentity =
    "Commit failed: your name and e-mail address for commits are not set. Set them in a terminal with "
    "git config --global user.name \"Your Name\" and git config --global user.email \"you@example.com\", "
    "then commit again.";

// Whether git runs but cannot name the author or committer of a commit: no
// user.name and user.email in any of its configurations, and none to guess.
bool identity_missing(const std::string& cwd) {
    if (!run_git(cwd, {"version"}, kGitTimeout)) return false;
    return !run_git(cwd, {"var", "GIT_AUTHOR_IDENT"}, kGitTimeout) ||
           !run_git(cwd, {"var", "GIT_COMMITTER_IDENT"}, kGitTimeout);
}

// `empty` Allowed: git's own default remote. A name is never white space
// alone: git would take such a "remote" for a folder of that name.
Status check_remote_name(const std::string& name, EmptyText empty) {
    VELSOR_TRY(check_git_text("remote name", name, name.empty() ? empty : EmptyText::BlankRefused));
    if (name.starts_with('-')) return fail(fmt::format("Invalid remote name: {}", name));
    return {};
}

// Status paths are relative to the top of the work tree, whatever folder of
// it the workspace is; stage and unstage therefore run there.
Result<std::string> work_tree_top(const std::string& cwd) {
    std::string top = VELSOR_TRY(run_git_bytes(cwd, {"rev-parse", "--show-toplevel"}, kGitTimeout));
    if (top.ends_with('\n')) top.pop_back();
    return top;
}

// The names as git takes them. A quoted name may stand for a NUL ("\000"),
// which no file name holds.
Result<std::vector<std::string>> file_paths(const std::vector<std::string>& files) {
    std::vector<std::string> paths;
    for (const std::string& file : files) {
        paths.push_back(unquote_path(file));
        VELSOR_TRY(check_git_text("path", paths.back(), EmptyText::Refused));
    }
    return paths;
}

std::vector<std::string> joined(std::vector<std::string> args, const std::vector<std::string>& paths) {
    args.insert(args.end(), paths.begin(), paths.end());
    return args;
}

// git asked for a user name or password and had no terminal to ask on. Its
// own words ("could not read Username for '…': No such device or address")
// name a device, not what the user can do.
bool needs_credentials(const std::string& refusal) {
    return refusal.find("could not read Username") != std::string::npos ||
           refusal.find("could not read Password") != std::string::npos ||
           refusal.find("terminal prompts disabled") != std::string::npos;
}

Result<std::string> with_credentials_advice(Result<std::string> outcome, const std::string& remote) {
    if (outcome || !needs_credentials(outcome.error())) return outcome;
    return fail(fmt::format(
        "The remote {} asks for a user name and password, which git cannot ask for here. Save them for git once: "
        "in a terminal, run git config --global credential.helper store and then the same pull or push, and answer "
        "git's questions there. Or give the remote its SSH address (git remote set-url) and add an SSH key to your "
        "account on the server.\nGit said: {}",
        remote.empty() ? std::string("of this branch") : remote, outcome.error()));
}

// The remote the current branch is set to push to and pull from, if any.
std::string upstream_remote(const std::string& cwd) {
    auto branch = run_git(cwd, {"branch", "--show-current"}, kGitTimeout, kReading);
    if (!branch || text::trim(*branch).empty()) return {};
    auto remote = run_git(cwd, {"config", "--get", "branch." + text::trim(*branch) + ".remote"}, kGitTimeout, kReading);
    return remote ? text::trim(*remote) : std::string();
}

bool has_commits(const std::string& top) {
    return run_git(top, {"rev-parse", "--verify", "--quiet", "HEAD"}, kGitTimeout).has_value();
}

}  // namespace

namespace {

struct StatusRuns {
    bool is_repo = false;
    std::string branch;
    std::string porcelain;
    std::string operation;
    SubmoduleStates submodules;
};

// What git is in the middle of, from the marks it leaves in the repository's
// folder; one run asks where each would be (a worktree's or a `.git` file's
// folder included).
std::string operation_in_progress(const std::string& cwd) {
    static const std::pair<const char*, const char*> kMarks[] = {
        {"rebase-merge", "rebase"}, {"rebase-apply", "rebase"}, {"MERGE_HEAD", "merge"},
        {"CHERRY_PICK_HEAD", "cherry-pick"}, {"REVERT_HEAD", "revert"}};
    std::vector<std::string> args{"rev-parse"};
    for (const auto& [mark, name] : kMarks) args.insert(args.end(), {"--git-path", mark});
    auto where = run_git(cwd, args, kGitTimeout, kReading);
    if (!where) return {};
    std::istringstream lines(*where);
    std::string line;
    for (const auto& [mark, name] : kMarks) {
        if (!std::getline(lines, line)) break;
        std::error_code ec;
        if (std::filesystem::exists(std::filesystem::path(cwd) / line, ec)) return name;
    }
    return {};
}

// What git's refusal to look at `cwd` means for its status. A folder that is
// no repository, and a machine without git, have none (is_repo false); a
// folder that is gone, and a repository git will not touch, are told as such.
Result<StatusRuns> not_a_repository(const std::string& cwd, const std::string& refusal) {
    std::error_code ec;
    if (!std::filesystem::exists(cwd, ec)) {
        return fail(fmt::format("The folder {} does not exist: it was moved, renamed or deleted. Open the folder "
                                "where it now lies.",
                                cwd));
    }
    if (refusal.find("safe.directory") != std::string::npos) {
        return fail("Git does not trust the repository in this folder because it belongs to another user, and "
                    "will not look at it. If you trust it, allow it as git says:\n" +
                    refusal);
    }
    if (refusal.find("not a git repository") != std::string::npos || refusal == kGitMissing) return StatusRuns{};
    return fail(refusal);
}

// git's status, with what each checked-out submodule holds inside it (git
// runs a git of the submodule's own there, once every program their settings
// name is switched off), and what changed in each such submodule: v1 for
// the files, whose output is half the size of v2's, and v2 over the
// submodules alone for their states. When the submodules cannot be vouched
// for, or a submodule's git fails there (a broken or foreign one), the status
// leaves their work trees out.
Result<StatusRuns> status_runs(const std::string& cwd) {
    StatusRuns runs{.is_repo = true};
    const std::vector<std::string> args{"status", "--porcelain=v1", "-z"};
    if (auto top = work_tree_top(cwd)) {
        if (auto switches = read_only_switches_into_submodules(*top, kGitTimeout)) {
            const RunSettings looking{.programs = RepositoryPrograms::Off, .switches = &*switches};
            auto looked = run_git_bytes(cwd, args, kGitTimeout, looking);
            if (looked && !switches->submodules.empty()) {
                RunSettings named = looking;
                named.env = {{"GIT_LITERAL_PATHSPECS", "1"}};
                auto states = run_git_bytes(*top, joined({"status", "--porcelain=v2", "-z", "--"}, switches->submodules),
                                            kGitTimeout, named);
                if (states) runs.submodules = parse_submodule_states(*states);
            }
            if (looked) {
                runs.porcelain = std::move(*looked);
                return runs;
            }
            if (looked.error().starts_with("Git operation timed out")) return fail(looked.error());
        }
    }
    runs.porcelain = VELSOR_TRY(run_git_bytes(cwd, args, kGitTimeout, kReading));
    return runs;
}

Result<StatusRuns> run_status(const std::string& cwd) {
    VELSOR_TRY(check_git_text("folder", cwd, EmptyText::Allowed));
    auto inside = run_git(cwd, {"rev-parse", "--is-inside-work-tree"}, kGitTimeout, kReading);
    if (!inside) return not_a_repository(cwd, inside.error());
    StatusRuns runs = VELSOR_TRY(status_runs(cwd));
    if (auto branch = run_git(cwd, {"branch", "--show-current"}, kGitTimeout, kReading)) runs.branch = text::trim(*branch);
    runs.operation = operation_in_progress(cwd);
    return runs;
}

}  // namespace

Result<GitStatus> status(const std::string& cwd) {
    StatusRuns runs = VELSOR_TRY(run_status(cwd));
    return GitStatus{runs.is_repo, std::move(runs.branch), parse_porcelain(runs.porcelain, runs.submodules),
                     std::move(runs.operation)};
}

Result<std::string> status_reply(const std::string& cwd) {
    StatusRuns runs = VELSOR_TRY(run_status(cwd));
    return status_json(runs.is_repo, runs.branch, runs.porcelain, runs.operation, runs.submodules);
}

Result<std::string> init(const std::string& cwd) { return run_git(cwd, {"init"}, kGitTimeout); }

Result<std::string> commit(const std::string& cwd, const std::string& message) {
    // An empty message is git's to refuse, in its own words.
    VELSOR_TRY(check_git_text("commit message", message, EmptyText::Allowed));
    // On standard input: a message past the system's bound for one argument
    // (128 KiB) would fail as "Argument list too long".
    RunSettings settings = kReporting;
    settings.input = message;
    auto committed = run_git(cwd, {"commit", "-F", "-"}, kGitTimeout, settings);
    // git's own text for this is a page of advice that ends in "unable to
    // auto-detect email address"; the user is told plainly what to set.
    if (!committed && identity_missing(cwd)) return fail(kNoIdentity);
    return committed;
}

Status stage(const std::string& cwd, const std::vector<std::string>& files) {
    const auto paths = VELSOR_TRY(file_paths(files));
    std::string top = VELSOR_TRY(work_tree_top(cwd));
    VELSOR_TRY(run_git(top, joined({"add", "--"}, paths), kGitTimeout, kLiteralPaths));
    return {};
}

Status unstage(const std::string& cwd, const std::vector<std::string>& files) {
    const auto paths = VELSOR_TRY(file_paths(files));
    std::string top = VELSOR_TRY(work_tree_top(cwd));
    auto reset = run_git(top, joined({"reset", "HEAD", "--"}, paths), kGitTimeout, kLiteralPaths);
    if (reset) return {};
    // Before the first commit there is no HEAD to reset to; taking the files
    // out of the index is then what unstaging means. The work tree is kept.
    if (has_commits(top)) return fail(reset.error());
    VELSOR_TRY(run_git(top, joined({"rm", "--cached", "--force", "--quiet", "--"}, paths), kGitTimeout, kLiteralPaths));
    return {};
}

Status remote_add(const std::string& cwd, const std::string& name, const std::string& url) {
    VELSOR_TRY(check_remote_name(name, EmptyText::Refused));
    VELSOR_TRY(check_git_text("remote URL", url, EmptyText::BlankRefused));
    if (url.starts_with('-')) return fail(fmt::format("Invalid remote URL: {}", url));
    VELSOR_TRY(run_git(cwd, {"remote", "add", name, url}, kGitTimeout));
    return {};
}

Result<std::vector<GitRemote>> remote_list(const std::string& cwd) {
    std::string output = VELSOR_TRY(run_git(cwd, {"remote", "-v"}, kGitTimeout, kReading));
    auto remotes = parse_remotes(output);
    if (remotes.size() > 1) {
        const std::string upstream = upstream_remote(cwd);
        for (auto& remote : remotes) remote.upstream = remote.name == upstream;
    }
    return remotes;
}

Status config_user(const std::string& cwd, const std::string& username, const std::string& email) {
    VELSOR_TRY(check_git_text("user name", username, EmptyText::BlankRefused));
    VELSOR_TRY(check_git_text("e-mail address", email, EmptyText::BlankRefused));
    VELSOR_TRY(run_git(cwd, {"config", "user.name", username}, kGitTimeout));
    VELSOR_TRY(run_git(cwd, {"config", "user.email", email}, kGitTimeout));
    return {};
}

Result<std::vector<GitLogEntry>> log(const std::string& cwd, uint32_t count) {
    const uint32_t n = std::min<uint32_t>(count, 100);
    std::string output =
        VELSOR_TRY(run_git(cwd, {"log", fmt::format("-{}", n), std::string(kLogFormat)}, kGitTimeout, kReading));
    return parse_log(output);
}

Result<std::string> pull(const std::string& cwd, const std::string& remote) {
    VELSOR_TRY(check_remote_name(remote, EmptyText::Allowed));
    std::vector<std::string> args{"pull"};
    if (!remote.empty()) args.push_back(remote);
    return with_credentials_advice(run_git(cwd, args, kRemoteTimeout, kReporting), remote);
}

Result<std::string> push(const std::string& cwd, const std::string& remote) {
    VELSOR_TRY(check_remote_name(remote, EmptyText::Allowed));
    std::vector<std::string> args{"push"};
    if (!remote.empty()) args.push_back(remote);
    return with_credentials_advice(run_git(cwd, args, kRemoteTimeout, kPushing), remote);
}

}  // namespace velsor::git
