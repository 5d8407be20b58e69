// The Git operations against real repositories made in temporary folders.

#include "git/git_commands.hpp"

#include "git_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace velsor::git;
using namespace velsor::test;
namespace fs = std::filesystem;

namespace {

// Writes a status as one line per entry: "+" for staged, "-" for unstaged, then the status letter
// and the path. A conflict has "!" and its two-letter code instead, as in "!UU base.md". A file
// changed both in the index and on disk takes two lines.
std::string listing(const std::vector<GitFileStatus>& files) {
    std::string out;
    for (const auto& f : files) {
        out += f.conflict.empty() ? (f.staged ? "+" : "-") + f.status : "!" + f.conflict;
        out += " " + f.path + "\n";
    }
    return out;
}

// Lets two listings be compared regardless of order, for steps that may move an entry to another
// place in the list.
std::vector<std::string> sorted_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::ranges::sort(lines);
    return lines;
}

std::string listing_of(const std::string& cwd) {
    auto s = status(cwd);
    // The message after << is evaluated only when the check fails, so error() is not called on a
    // good result.
    EXPECT_TRUE(s.has_value()) << s.error();
    return s ? listing(s->files) : "";
}

// A folder holding only a fake `git` that records its arguments (one line per
// run, each argument followed by \x1f) and the settings it was given.
class FakeGit {
public:
    // `body` is shell code run after the call has been recorded, so a test can make chosen calls
    // fail with its own exit; otherwise every run succeeds. PATH holds nothing but this folder, so
    // the script makes do with what the shell has built in. It answers `rev-parse --show-toplevel`
    // with the current folder, which stands for the root of the repository.
    explicit FakeGit(const std::string& body = "")
        : m_path{{"PATH", bin.path()}} {
        write_file(fs::path(bin.path()) / "git",
                   "#!/bin/sh\n"
                   "for a in \"$@\"; do printf '%s\\037' \"$a\"; done >> " + log_path() + "\n"
                   "echo >> " + log_path() + "\n"
                   "echo \"$GIT_LITERAL_PATHSPECS|$GIT_OPTIONAL_LOCKS\" >> " + env_path() + "\n"
                   "[ \"$1 $2\" = 'rev-parse --show-toplevel' ] && pwd\n" + body + "\nexit 0\n");
        // The owner's execute bit is what makes the script findable as a program through PATH.
        fs::permissions(fs::path(bin.path()) / "git", fs::perms::owner_all);
    }
    std::string log_path() const { return bin.path() + "/log"; }
    std::string env_path() const { return bin.path() + "/env"; }
    // Each argument ends in a space and each run in a line feed, so `push` without further
    // arguments reads "push \n". A line feed inside an argument stays as it is and breaks the
    // line.
    std::string runs() const {
        std::string text = read_whole_file(log_path());
        std::replace(text.begin(), text.end(), '\x1f', ' ');
        return text;
    }

private:
    // Declared before m_path, because members are built in this order and the PATH setting needs
    // the folder's name. It is also destroyed after it.
    TempDir bin;
    ScopedEnv m_path;
};

class GitCommands : public GitTest {};

TEST_F(GitCommands, NoRepositoryOrNoGitIsAnEmptyStatusNotAnError) {
    auto outside = status(work.path());
    ASSERT_TRUE(outside.has_value()) << outside.error();
    EXPECT_EQ(to_json(*outside).dump(), R"({"is_repo":false,"branch":"","files":[]})");

    TempDir empty_bin;
    // An empty folder as the whole PATH makes git impossible to find. The status still succeeds
    // and says there is no repository, while operations that would change something return an
    // error.
    ScopedEnv path{{"PATH", empty_bin.path()}};
    auto no_git = status(work.path());
    ASSERT_TRUE(no_git.has_value()) << no_git.error();
    EXPECT_FALSE(no_git->is_repo);
    EXPECT_EQ(init(work.path()).error(), "Git not installed, please install git first");
    EXPECT_EQ(stage(work.path(), {"a"}).error(), "Git not installed, please install git first");
}

TEST_F(GitCommands, ArgumentVectorsAreExactlyTheOperations) {
    // Makes only `git config user.name fail` exit with 1, to see what config_user does after its
    // first step fails.
    FakeGit fake("[ \"$1 $2\" = 'config user.name' ] && [ \"$3\" = fail ] && exit 1");
    const std::string cwd = work.path();
    // An empty remote name adds no argument, so git picks the remote itself.
    ASSERT_TRUE(push(cwd, ""));
    ASSERT_TRUE(pull(cwd, "up"));
    ASSERT_TRUE(commit(cwd, "two\nlines"));
    // The limit is capped: 500 is passed to git as -100, while 3 stays -3.
    ASSERT_TRUE(log(cwd, 500));
    ASSERT_TRUE(log(cwd, 3));
    ASSERT_TRUE(remote_add(cwd, "origin", "git@host:u/r.git"));
    ASSERT_TRUE(config_user(cwd, "Ann", "ann@example.com"));
    // The name is set first, and its failure stops the call: the log below ends with "config
    // user.name fail" and has no line for the second address.
    ASSERT_FALSE(config_user(cwd, "fail", "never@example.com"));
    EXPECT_EQ(fake.runs(),
              "push \n"
              "pull up \n"
              "commit -m two\nlines \n"
              // A read first learns the filter drivers it must switch off.
              "config --name-only --get-regexp ^filter\\. \n"
              "log --no-ext-diff --no-textconv --ignore-submodules=dirty -100 --pretty=format:%H%x00%s%x00%an%x00%ai \n"
              "config --name-only --get-regexp ^filter\\. \n"
              "log --no-ext-diff --no-textconv --ignore-submodules=dirty -3 --pretty=format:%H%x00%s%x00%an%x00%ai \n"
              "remote add origin git@host:u/r.git \n"
              "config user.name Ann \n"
              "config user.email ann@example.com \n"
              "config user.name fail \n");
}

TEST_F(GitCommands, StageAndUnstageNameFilesLiterallyAndBytesOfQuotedNames) {
    FakeGit fake;
    // The first name is in git's quoted form, quotes included, where \351 is an octal escape for
    // the byte E9. ":/" would mean the repository root to git if it were read as a pattern; here
    // it is a file name.
    ASSERT_TRUE(stage(work.path(), {"\"\\351.txt\"", ":/", "plain"}));
    // The root is asked for before adding. The "--" keeps a name that starts with a dash from
    // being read as an option.
    EXPECT_EQ(fake.runs(), "rev-parse --show-toplevel \nadd -- \351.txt :/ plain \n");
    // One line per run: the root query has neither variable set, and the add runs with
    // GIT_LITERAL_PATHSPECS=1, which turns off git's pattern characters.
    EXPECT_EQ(read_whole_file(fake.env_path()), "|\n1|\n");
}

TEST_F(GitCommands, OptionLikeRemotesAndUrlsAreRefusedBeforeGitRuns) {
    FakeGit fake;
    const std::string cwd = work.path();
    EXPECT_EQ(push(cwd, "--receive-pack=touch pwned").error(), "Invalid remote name: --receive-pack=touch pwned");
    EXPECT_EQ(pull(cwd, "--upload-pack=touch pwned").error(), "Invalid remote name: --upload-pack=touch pwned");
    EXPECT_EQ(remote_add(cwd, "-f", "u").error(), "Invalid remote name: -f");
    EXPECT_EQ(remote_add(cwd, "origin", "--upload-pack=touch pwned").error(),
              "Invalid remote URL: --upload-pack=touch pwned");
    // An empty record shows that the names were refused before any git process started, not by
    // git.
    EXPECT_EQ(fake.runs(), "");
}

// Every name the status lists can be staged and unstaged with the path as
// listed, also from a workspace that is a subfolder of the repository.
TEST_F(GitCommands, EveryListedNameStagesAndUnstages) {
    // Names that go wrong when quoting or patterns are mishandled: non-ASCII text, a byte that is
    // not UTF-8, a tab, a quote, a backslash, and two that git would read as patterns matching
    // other files in the list.
    const std::vector<std::string> names = {"中文 笔记.md", "\351.txt", "tab\there.md", "quote\"d.md",
                                            ":(glob)*", "*.md", "back\\slash.md"};
    git("init -q");
    const fs::path docs = fs::path(work.path()) / "docs";
    write_file(docs / "keep.md", "kept\n");
    git("add docs/keep.md");
    for (const auto& n : names) write_file(docs / n, "x\n");
    write_file(fs::path(work.path()) / "top.md", "top\n");

    // The two rounds differ for unstaging: before the first commit there is no HEAD to restore the
    // index from.
    for (bool committed : {false, true}) {
        SCOPED_TRACE(committed ? "after the first commit" : "before the first commit");
        if (committed) git("commit -q -m first");
        const std::string before = listing_of(docs.string());
        // One "?" for each of the seven names and one for top.md, which lies outside the workspace
        // subfolder but is listed too. None of the names holds a "?" that would upset the count.
        ASSERT_EQ(std::ranges::count(before, '?'), static_cast<long>(names.size() + 1)) << before;
        const auto listed = status(docs.string());
        ASSERT_TRUE(listed.has_value()) << listed.error();
        for (const auto& entry : listed->files) {
            // In the first round keep.md is already staged as a new file; it has to stay so
            // throughout.
            if (entry.staged) continue;
            auto staged = stage(docs.string(), {entry.path});
            ASSERT_TRUE(staged) << entry.path << ": " << staged.error();
            std::string expected = before;
            // Turns just this entry from "-?" into "+A" in the expected text. If "*.md" were taken
            // as a pattern, other entries would change as well and the comparison would fail.
            expected.replace(expected.find("-? " + entry.path + "\n"), 2, "+A");
            EXPECT_EQ(sorted_lines(listing_of(docs.string())), sorted_lines(expected)) << "only " << entry.path;
            auto unstaged = unstage(docs.string(), {entry.path});
            ASSERT_TRUE(unstaged) << entry.path << ": " << unstaged.error();
            // Compared unsorted: unstaging must bring back the very same listing, order included.
            EXPECT_EQ(listing_of(docs.string()), before);
        }
    }
}

TEST_F(GitCommands, BothColumnsRenamesAndDetachedHead) {
    make_repo_with_commit();
    const std::string cwd = work.path();
    auto branch = status(cwd);
    ASSERT_TRUE(branch.has_value());
    EXPECT_EQ(branch->branch, "main");

    write_file(fs::path(cwd) / "base.md", "one\n");
    git("add base.md");
    write_file(fs::path(cwd) / "base.md", "two\n");
    // The index holds "one" and the disk "two", so the file differs from HEAD in the index and
    // again from the index on disk: two entries for one path.
    EXPECT_EQ(listing_of(cwd), "+M base.md\n-M base.md\n");
    // Restores both the index and the file from HEAD, so the rename below starts from a clean
    // tree.
    git("checkout -q HEAD -- base.md");

    git("mv base.md moved.md");
    EXPECT_EQ(listing_of(cwd), "+R base.md -> moved.md\n");
    // A staged rename is a deletion and an addition in the index, so both names are passed.
    // Afterwards the old one is missing from disk and the new one is untracked.
    ASSERT_TRUE(unstage(cwd, {"base.md", "moved.md"}));
    EXPECT_EQ(listing_of(cwd), "-D base.md\n-? moved.md\n");
    sh(cwd, "mv moved.md base.md");

    git("checkout -q --detach");
    auto detached = status(cwd);
    ASSERT_TRUE(detached.has_value());
    EXPECT_TRUE(detached->is_repo);
    // A detached HEAD is on no branch, so the name is empty although is_repo is true.
    EXPECT_EQ(detached->branch, "");
}

TEST_F(GitCommands, PushAndPullWithABareRemoteDivergenceAndConflict) {
    TempDir remotes;
    const std::string bare = remotes.path() + "/shared.git";
    git("init -q --bare " + shell_quote(bare), remotes.path());
    make_repo_with_commit();
    const std::string cwd = work.path();
    ASSERT_TRUE(remote_add(cwd, "origin", bare));
    auto listed = remote_list(cwd);
    ASSERT_TRUE(listed.has_value()) << listed.error();
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ((*listed)[0].url, bare);
    auto pushed = push(cwd, "origin");
    ASSERT_TRUE(pushed.has_value()) << pushed.error();

    const std::string other = remotes.path() + "/other";
    git("clone -q " + shell_quote(bare) + " other", remotes.path());
    write_file(fs::path(other) / "base.md", "theirs\n");
    // The clone pushes first, so the commit made below in the work folder starts from the same
    // parent and the two histories diverge.
    git("commit -qam theirs && git push -q", other);

    write_file(fs::path(cwd) / "base.md", "ours\n");
    ASSERT_TRUE(stage(cwd, {"base.md"}));
    ASSERT_TRUE(commit(cwd, "ours"));
    // With divergent histories and no setting for merge or rebase, git refuses to pull. The test
    // looks for its "fatal:" line inside the error and leaves the text around it open.
    auto divergent = pull(cwd, "");
    ASSERT_FALSE(divergent.has_value());
    EXPECT_NE(divergent.error().find("fatal: Need to specify how to reconcile divergent branches."),
              std::string::npos)
        << divergent.error();

    git("config pull.rebase false");
    auto conflict = pull(cwd, "origin");
    ASSERT_FALSE(conflict.has_value());
    // The whole message, without the line feed git ends it with. An error built from standard
    // error alone would lack these lines.
    EXPECT_EQ(conflict.error(),
              "Auto-merging base.md\nCONFLICT (content): Merge conflict in base.md\n"
              "Automatic merge failed; fix conflicts and then commit the result.")
        << "git tells of a conflict on its standard output only";
    EXPECT_EQ(listing_of(cwd), "!UU base.md\n") << "one conflict entry, neither staged nor unstaged";
    EXPECT_EQ(status(cwd)->operation, "merge");

    // Takes the other side's version and commits, which ends the merge and clears the reported
    // operation.
    git("checkout -q --theirs base.md && git commit -qam merged");
    EXPECT_EQ(status(cwd)->operation, "");
    ASSERT_TRUE(push(cwd, "")) << "the first push set the upstream branch";
    auto log_entries = log(cwd, 500);
    ASSERT_TRUE(log_entries.has_value()) << log_entries.error();
    // The four are base, ours, theirs and the merge commit, which is the newest and so comes
    // first.
    ASSERT_EQ(log_entries->size(), 4u);
    EXPECT_EQ(log_entries->front().message, "merged");
    EXPECT_EQ(log_entries->front().author, "Test User");
    EXPECT_EQ(log_entries->front().hash.size(), 40u);

    // With a second remote the branch's own upstream is the one marked.
    ASSERT_TRUE(remote_add(cwd, "backup", remotes.path() + "/none.git"));
    // Names the branch's remote explicitly, so the mark is expected on "origin", the second entry,
    // although "backup" is listed before it.
    git("config branch.main.remote origin");
    auto both = remote_list(cwd);
    ASSERT_TRUE(both.has_value()) << both.error();
    ASSERT_EQ(both->size(), 2u);
    EXPECT_EQ((*both)[0].name, "backup");
    EXPECT_FALSE((*both)[0].upstream);
    EXPECT_TRUE((*both)[1].upstream);
}

// A conflict stops a merge, a cherry-pick or a rebase half-way: the status says
// which, from any folder of the work tree, and nothing once it is undone.
TEST_F(GitCommands, StatusNamesTheOperationAConflictStopped) {
    make_repo_with_commit();
    const std::string cwd = work.path();
    // Committed before the branches part, so the subfolder exists on both sides and can be asked
    // for the status during each conflict.
    write_file(fs::path(cwd) / "docs" / "keep.md", "kept\n");
    git("add docs && git commit -qm docs && git checkout -qb other");
    write_file(fs::path(cwd) / "base.md", "theirs\n");
    git("commit -qam theirs && git checkout -q main");
    write_file(fs::path(cwd) / "base.md", "ours\n");
    git("commit -qam ours");
    // Each row gives the command that runs into the conflict, the operation name expected in the
    // status and the command that undoes it. "main" and "other" change the same file in different
    // ways, so all three stop.
    for (const auto& [start, operation, undo] : {std::tuple{"merge other", "merge", "merge --abort"},
                                                  std::tuple{"cherry-pick other", "cherry-pick", "cherry-pick --abort"},
                                                  std::tuple{"rebase other", "rebase", "rebase --abort"}}) {
        // Starts as true so that the check below passes only if sh() sets it to false; the command
        // has to fail for the test to mean anything.
        bool stopped = true;
        sh(cwd, std::string("git ") + start, &stopped);
        ASSERT_FALSE(stopped) << start << " did not stop at the conflict";
        EXPECT_EQ(status(cwd)->operation, operation);
        EXPECT_EQ(status((fs::path(cwd) / "docs").string())->operation, operation) << "from a subfolder";
        // Aborting puts the branch back where it was, so the next row meets the same two commits.
        git(undo);
        EXPECT_EQ(status(cwd)->operation, "") << undo;
    }
}

TEST_F(GitCommands, LookingAtAHostileRepositoryStartsNoneOfItsPrograms) {
    make_repo_with_commit();
    const std::string marker = home.path() + "/fsmonitor-ran";
    const std::string hook = home.path() + "/fsmonitor.sh";
    write_file(hook, "#!/bin/sh\ntouch " + shell_quote(marker) + "\n");
    fs::permissions(hook, fs::perms::owner_all);
    // core.fsmonitor names a program that git runs to learn about changed files, and it is set
    // here in the repository's own configuration.
    git("config core.fsmonitor " + shell_quote(hook));
    git("status --porcelain");
    // The counter-check: without it, the last check would also pass if the hook could not run at
    // all.
    ASSERT_TRUE(fs::exists(marker)) << "git itself runs the repository's program";
    // Has to go before the commands under test run, or the trace of plain git would be taken for
    // theirs.
    fs::remove(marker);

    ASSERT_TRUE(status(work.path()).has_value());
    ASSERT_TRUE(stage(work.path(), {"base.md"}));
    EXPECT_FALSE(fs::exists(marker));
}

// Subjects and names hold whatever the user typed: bars, the format's own
// placeholders, tabs. Each entry keeps its own text, newest first.
TEST_F(GitCommands, LogEntriesKeepSubjectsAndNamesWhole) {
    make_repo_with_commit();
    // A format that split its fields at "|" would break the first, third and last subject, and one
    // that expanded placeholders twice would break the second.
    const std::string subjects[] = {"fix: a|b|c", "100% %H %x00 %s|%an", "tab\there | and bar", "|"};
    for (const auto& subject : subjects) {
        // --allow-empty lets each commit be made without changing a file; the author's name holds
        // a bar as well.
        git("commit -q --allow-empty --author=" + shell_quote("Ann | Lee <ann@example.com>") + " -m " +
            shell_quote(subject));
    }
    auto entries = log(work.path(), 10);
    ASSERT_TRUE(entries.has_value()) << entries.error();
    ASSERT_EQ(entries->size(), std::size(subjects) + 1);
    for (size_t i = 0; i < std::size(subjects); ++i) {
        // The log is newest first and the subjects were committed in array order, so the index
        // runs backwards: with four subjects, i = 0 is entry 3 and i = 3 is entry 0. Entry 4 is
        // the base commit.
        const GitLogEntry& entry = (*entries)[std::size(subjects) - 1 - i];
        EXPECT_EQ(entry.message, subjects[i]);
        EXPECT_EQ(entry.author, "Ann | Lee");
        EXPECT_EQ(entry.hash.size(), 40u);
        // Checks only the length of the date, 25 characters with seconds and zone offset, since
        // the time itself varies.
        EXPECT_EQ(entry.date.size(), std::string("2024-01-02 03:04:05 +0000").size()) << entry.date;
    }
    EXPECT_EQ(entries->back().message, "base");
}

// A folder that is gone and a repository git refuses are not "no repository":
// the status says which, and what to do.
TEST_F(GitCommands, StatusTellsWhyGitWillNotLook) {
    make_repo_with_commit();
    // Never created, which to the status is the same as a folder that has been moved away.
    const std::string gone = work.path() + "/gone";
    auto missing = status(gone);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), "The folder " + gone + " does not exist: it was moved, renamed or deleted. Open the "
                               "folder where it now lies.");

    if (::geteuid() != 0) GTEST_SKIP() << "only root can give the repository to another user here";
    // When root runs git, git also accepts a repository owned by the user in SUDO_UID, so the
    // variable is cleared to keep the refusal independent of how the tests were started.
    ScopedEnv not_sudo{{"SUDO_UID", std::nullopt}};
    ASSERT_EQ(::chown(work.path().c_str(), 65534, 65534), 0);
    auto refused = status(work.path());
    // Gives the folder back before any check of the result, so a failed check cannot leave it with
    // the other owner.
    ASSERT_EQ(::chown(work.path().c_str(), 0, 0), 0);
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().starts_with("Git does not trust the repository in this folder because it belongs to "
                                            "another user"))
        << refused.error();
    // The advice must hold the complete command with this folder's path, ready to be copied.
    EXPECT_NE(refused.error().find("git config --global --add safe.directory " + work.path()), std::string::npos)
        << refused.error();
}

TEST_F(GitCommands, ThousandsOfUntrackedFilesAreAllListed) {
    git("init -q");
    for (int i = 0; i < 5000; ++i) write_file(fs::path(work.path()) / ("note-" + std::to_string(i) + ".md"), "");
    auto s = status(work.path());
    ASSERT_TRUE(s.has_value()) << s.error();
    EXPECT_EQ(s->files.size(), 5000u);
}

}  // namespace
