// The shell tool's rating of git looks in real repositories: a look runs
// unasked only when nothing it may print is a credential file, judged as git
// resolves its operands and by what the repository holds.

#include "ai/tools/shell_risk.hpp"

#include "git/git_fixture.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace velsor::ai::tools {
namespace {

using test::sh;
using test::write_file;
using enum ShellRisk;

struct Case {
    std::string command;
    ShellRisk expected;
};

class GitLookRating : public test::GitTest {
protected:
    std::filesystem::path ws() const { return work.path(); }
    ShellRisk rate(const std::string& command) const { return rate_shell_command(command, work.path()); }
    void expect_all(const std::vector<Case>& cases) const {
        for (const auto& c : cases) EXPECT_EQ(rate(c.command), c.expected) << c.command;
    }
    // git's answer without its line feed.
    std::string line_of(const std::string& command) {
        std::string out = sh(work.path(), command);
        if (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }
};

// Credentials committed, one changed since, one removed since, a tag on one's
// blob, beside plain files in the top folder and below it.
TEST_F(GitLookRating, LooksThatMayPrintACredentialFileAsk) {
    make_repo_with_commit();
    write_file(ws() / "sub" / "notes.md", "plain\n");
    commit_credentials();
    git("tag pg HEAD:.pgpass");
    const std::string blob = line_of("git rev-parse HEAD:.pgpass");
    const std::string plain_blob = line_of("git rev-parse HEAD:base.md");

    expect_all({
        // a blob, by whatever name git resolves to it
        {"git show HEAD:.git-credentials", Confirm},
        {"git show HEAD:.pgpass", Confirm},
        {"git show main:id_rsa", Confirm},
        {"git show HEAD~1:./.pgpass", Confirm},
        {"git show 'HEAD^{/credentials}:.pgpass'", Confirm},
        {"git show :.pgpass", Confirm},
        {"git show :0:.pgpass", Confirm},
        {"git show " + blob, Confirm},
        {"git show " + blob.substr(0, 7), Confirm},
        {"git show pg", Confirm},
        {"git show --stat HEAD:.pgpass", Confirm},  // a blob is shown whatever the output asked for
        {"git show -s " + blob.substr(0, 7), Confirm},
        {"git diff HEAD:.pgpass HEAD:base.md", Confirm},
        {"git diff 'HEAD:.pgpass..HEAD:base.md'", Confirm},
        {"git diff --stat HEAD:base.md HEAD:.pgpass", Safe},
        // a tree holding one, compared
        {"git diff HEAD~1:deploy HEAD:sub", Confirm},
        {"git diff 'HEAD~2^{tree}' 'HEAD^{tree}'", Confirm},
        {"git diff 'HEAD~2^{tree}' HEAD~2:", Safe},
        // patches, where the pathspecs do not narrow them to plain files
        {"git show", Confirm},
        {"git show HEAD~1", Confirm},
        {"git show pg HEAD", Confirm},
        {"git log -p", Confirm},
        {"git log -u -1", Confirm},
        {"git log -U1", Confirm},
        {"git log --patch", Confirm},
        {"git log --binary --stat", Confirm},
        {"git log -S secret", Confirm},
        {"git log -Gsecret --oneline", Confirm},
        {"git log --check", Confirm},
        {"git log -p -- '*'", Confirm},
        {"git log -p -- ':(glob)**'", Confirm},
        {"git log -p -- ':!base.md'", Confirm},
        {"git log -p -- ':(icase)DEPLOY'", Confirm},
        {"git log -p -- .", Confirm},
        {"git log -p -- sub/..", Confirm},
        {"git log -p -- deploy", Confirm},  // removed since, still in the history
        {"git log -p -- DEPLOY", Confirm},
        {"git log -p --follow -- base.md", Confirm},
        {"git log -p --full-diff -- base.md", Confirm},
        {"git log -p -C -- base.md", Confirm},
        {"git diff", Confirm},
        {"git diff HEAD~2", Confirm},
        {"git diff --cached", Confirm},
        {"git diff HEAD~2 HEAD -- deploy/", Confirm},
        {"git log --oneline; git show HEAD:base.md && git show HEAD:.pgpass", Confirm},
        // git commands that print contents are not among the looks that run unasked
        {"git grep secret", Confirm},
        {"git cat-file -p " + blob, Confirm},
        {"git blame base.md", Confirm},
        {"git archive HEAD", Confirm},
        {"git format-patch -1 --stdout", Confirm},
        {"git whatchanged -p", Confirm},
        // what prints no content of a credential file keeps its rating
        {"git status", Safe},
        {"git status --short", Safe},
        {"git log --oneline", Safe},
        {"git log --stat", Safe},
        {"git log --name-only --format=%s", Safe},
        {"git show --stat", Safe},
        {"git show -s --format=%s HEAD~1", Safe},
        {"git diff --stat HEAD~2", Safe},
        {"git diff --name-status", Safe},
        {"git show HEAD:base.md", Safe},
        {"git show HEAD~2:base.md :sub/notes.md", Safe},
        {"git show " + plain_blob, Safe},
        {"git show HEAD:", Safe},  // a tree is shown as its names
        {"git show HEAD:sub", Safe},
        {"git log -p -- base.md", Safe},
        {"git log -p base.md", Safe},
        {"git log -p -- ./sub/../base.md sub", Safe},
        {"git diff HEAD~2 -- base.md", Safe},
        {"git diff HEAD:base.md HEAD:sub/notes.md", Safe},
        {"git branch -v", Safe},
        // a ref listing's format that prints the objects listed
        {"git tag -l --format='%(raw)'", Confirm},
        {"git tag --format '%(*raw)'", Confirm},
        {"git branch '--format=%(raw)'", Confirm},
        {"git tag -l --format='%(refname) %(objectname)'", Safe},
        {"git tag -n5", Safe},
    });
}

// A blob shown whole is judged by what it holds as a file about to be read
// is: a key committed under a plain name asks, however git is pointed at it.
TEST_F(GitLookRating, ABlobShownIsJudgedByWhatItHolds) {
    make_repo_with_commit();
    write_file(ws() / "backup" / "server_key.txt", "notes first\n-----BEGIN EC PRIVATE KEY-----\nMHc\n");
    write_file(ws() / "gcp" / "project.json", "{\"type\": \"service_account\", \"private_key\": \"k\"}\n");
    git("add -A && git commit -qm keys");
    const std::string blob = line_of("git rev-parse HEAD:backup/server_key.txt");
    expect_all({
        {"git show HEAD:backup/server_key.txt", Confirm},
        {"git show :backup/server_key.txt", Confirm},
        {"git show " + blob.substr(0, 8), Confirm},
        {"git show HEAD:gcp/project.json", Confirm},
        {"git show --stat HEAD:gcp/project.json", Confirm},
        {"git diff HEAD:base.md HEAD:backup/server_key.txt", Confirm},
        {"git show HEAD:base.md", Safe},
        {"git diff --stat HEAD:base.md HEAD:backup/server_key.txt", Safe},
        {"git log --oneline", Safe},
        {"git status", Safe},
    });
    // A key pasted into a tracked file: the working changes print it as `cat` would.
    write_file(ws() / "base.md", "base\n-----BEGIN OPENSSH PRIVATE KEY-----\nb3Bl\n");
    expect_all({
        {"cat base.md", Confirm},
        {"git diff", Confirm},
        {"git diff HEAD", Confirm},
        {"git diff -- base.md", Confirm},
        {"git diff --stat", Safe},
        {"git status", Safe},
    });
}

// Ordinary looks in a repository that holds no credential file run unasked;
// a credential that only a stash, a reflog entry or a loose object holds
// still asks for the looks that may reach it.
TEST_F(GitLookRating, WithoutCredentialFilesLooksStaySafeWhereverOneHides) {
    make_repo_with_commit();
    write_file(ws() / "base.md", "second\n");
    git("commit -qam second");
    write_file(ws() / "base.md", "third\n");
    expect_all({
        {"git show", Safe},
        {"git log -p", Safe},
        {"git diff", Safe},
        {"git diff HEAD~1 HEAD", Safe},
        {"git diff HEAD~1: HEAD:", Safe},
        {"git status", Safe},
        {"git log --oneline", Safe},
        {"git show HEAD~1:base.md", Safe},
        {"git show " + line_of("git rev-parse --short HEAD:base.md"), Safe},
        {"git log -p --all", Safe},
        {"git show && git log -p | head; git diff --stat", Safe},
    });

    struct Hiding {
        const char* name;
        std::function<std::string()> hide;  // gives a name of what holds it, for <ID> and <SHORT>
        std::vector<Case> cases;
    };
    const std::vector<Hiding> hidings = {
        {"a loose blob, staged and unstaged",
         [&] {
             write_file(ws() / ".pgpass", "db:5432:*:u:secret\n");
             git("add .pgpass && git rm -q --cached .pgpass");
             std::filesystem::remove(ws() / ".pgpass");
             return line_of("printf 'db:5432:*:u:secret\\n' | git hash-object --stdin");
         },
         {{"git show <ID>", Confirm}, {"git show <SHORT>", Confirm}, {"git show", Safe}, {"git log -p", Safe}}},
        {"a commit no ref reaches",
         [&] {
             const std::string blob = line_of("printf 'https://u:secret@h\\n' | git hash-object -w --stdin");
             const std::string tree = line_of("printf '100644 blob " + blob + "\\t.git-credentials\\n' | git mktree");
             return line_of("git commit-tree -m lost " + tree);
         },
         {{"git show <ID>", Confirm}, {"git log -p <SHORT>", Confirm}, {"git diff <ID> HEAD", Confirm}, {"git show", Safe}}},
        {"a stash",
         [&] {
             write_file(ws() / ".env", "API=secret\n");
             git("add .env && git stash -q");
             return std::string("stash@{0}");
         },
         {{"git show <ID>", Confirm}, {"git log -p", Confirm}, {"git show", Confirm}, {"git log --oneline", Safe}}},
        {"an amended commit, in the reflog only",
         [&] {
             write_file(ws() / "id_rsa", "-----BEGIN OPENSSH PRIVATE KEY-----\n");
             git("add id_rsa && git commit -qm key && git rm -q --cached id_rsa && git commit -q --amend --allow-empty -m nokey");
             std::filesystem::remove(ws() / "id_rsa");
             return std::string("HEAD@{1}");
         },
         {{"git show <ID>", Confirm}, {"git show", Confirm}, {"git diff", Confirm}, {"git status", Safe}}},
    };
    for (const auto& h : hidings) {
        SCOPED_TRACE(h.name);
        std::filesystem::remove_all(ws());
        std::filesystem::create_directories(ws());
        make_repo_with_commit();
        const std::string name = h.hide();
        ASSERT_FALSE(name.empty());
        for (auto c : h.cases) {
            for (const auto& [mark, text] : {std::pair{std::string("<ID>"), name}, std::pair{std::string("<SHORT>"), name.substr(0, 7)}})
                if (const size_t at = c.command.find(mark); at != std::string::npos) c.command.replace(at, mark.size(), text);
            EXPECT_EQ(rate(c.command), c.expected) << c.command;
        }
    }
}

// The remotes' addresses are shown unasked only while none carries a
// password or a token, in its own spelling or as insteadOf rewrites it.
TEST_F(GitLookRating, RemoteAddressesWithSecretsAsk) {
    make_repo_with_commit();
    const std::vector<std::string> looks = {"git remote -v", "git remote get-url origin", "git remote show -n origin"};
    struct Remote {
        std::string setup;
        bool secret;
    };
    const std::vector<Remote> remotes = {
        {"remote add origin https://example.com/o/r.git", false},
        {"remote add origin ssh://git@example.com/o/r.git", false},
        {"remote add origin git@example.com:o/r.git", false},
        {"remote add origin ../elsewhere.git", false},
        {"remote add origin https://u:secret@example.com/o/r.git", true},
        {"remote add origin https://ghp_secret@example.com/o/r.git", true},
        {"remote add origin ssh://u:secret@example.com/o/r.git", true},
        {"remote add origin https://example.com/o/r.git && git remote set-url --add --push origin https://u:secret@example.com/r",
         true},
        {"remote add origin https://example.com/o/r.git && git config url.https://u:secret@example.com/.insteadOf "
         "https://example.com/",
         true},
    };
    for (const auto& r : remotes) {
        SCOPED_TRACE(r.setup);
        sh(work.path(), "git remote remove origin 2>/dev/null; git config --remove-section url.https://u:secret@example.com/ 2>/dev/null");
        git(r.setup);
        for (const auto& look : looks) EXPECT_EQ(rate(look), r.secret ? Confirm : Safe) << look;
        EXPECT_EQ(rate("git remote"), Safe);
    }
}

}  // namespace
}  // namespace velsor::ai::tools
