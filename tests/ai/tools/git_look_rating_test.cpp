// The shell tool's rating of git looks in real repositories: a look runs
// unasked only when nothing it prints is a credential file's content, judged
// by the names it prints contents under (asked of git itself) and never by the
// rest of the history. What the content holds is judged at the door to the
// model, not here.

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
        {"git log -p -- .pgpass", Confirm},
        {"git log -p -3 -- deploy", Confirm},
        {"git diff", Confirm},
        {"git diff HEAD~2", Confirm},
        {"git diff HEAD~2 HEAD", Confirm},
        {"git log --oneline; git show HEAD:base.md && git show HEAD:.pgpass", Confirm},
        // what they print holds none of them: judged as git matches, not whatever the history holds
        {"git log -p -- DEPLOY", Safe},  // git's pathspecs match letter for letter here
        {"git log -p --follow -- base.md", Safe},
        {"git log -p --full-diff -- base.md", Safe},
        {"git log -p -C -- base.md", Safe},
        {"git diff --cached", Safe},  // nothing staged
        {"git diff HEAD~2 HEAD -- deploy/", Safe},  // added and removed again between them
        {"git log -p -1 HEAD~2", Safe},
        // the options that choose what a look covers reach the question of its names as they were spelt
        {"git log -p --max-count=1 HEAD~1", Confirm},
        {"git log -pn 1 HEAD~1", Confirm},
        {"git log -p --author=nobody", Safe},
        {"git log -p --since=2099-01-01", Safe},
        {"git log -p --grep 'no such message'", Safe},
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

// What a file holds is no longer read when a look is rated: a key committed
// under a plain name, or pasted into a tracked file, passes the rating and is
// judged where the output leaves for the model. A credential file renamed
// keeps asking under either name.
TEST_F(GitLookRating, ContentIsLeftToTheDoorAndRenamesKeepBothNames) {
    make_repo_with_commit();
    write_file(ws() / "backup" / "server_key.txt", "notes first\n-----BEGIN EC PRIVATE KEY-----\nMHc\n");
    write_file(ws() / "gcp" / "project.json", "{\"type\": \"service_account\", \"private_key\": \"k\"}\n");
    git("add -A && git commit -qm keys");
    const std::string blob = line_of("git rev-parse HEAD:backup/server_key.txt");
    write_file(ws() / "base.md", "base\n-----BEGIN OPENSSH PRIVATE KEY-----\nb3Bl\n");
    expect_all({
        {"git show HEAD:backup/server_key.txt", Safe},
        {"git show " + blob.substr(0, 8), Safe},  // named by HEAD's tree
        {"git show HEAD:gcp/project.json", Safe},
        {"git diff HEAD:base.md HEAD:backup/server_key.txt", Safe},
        {"cat base.md", Safe},
        {"head -3 backup/server_key.txt", Safe},
        {"git diff", Safe},
        {"git diff HEAD", Safe},
    });
    write_file(ws() / ".env", "API_KEY=k1\nLINE=2\nLINE=3\nLINE=4\n");
    git("add .env && git commit -qm env && git mv .env settings.txt && echo LINE=5 >> settings.txt && git add -A && "
        "git commit -qm renamed");
    expect_all({
        {"git show", Confirm},  // the patch of settings.txt is made against .env's content
        {"git log -p -1", Confirm},
        {"git show --stat", Safe},
        {"git show HEAD:settings.txt", Safe},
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
         // HEAD's history holds no stash: only a look at the stash itself prints it.
         {{"git show <ID>", Confirm}, {"git log -p <ID>", Confirm}, {"git log -p", Safe}, {"git show", Safe},
          {"git log --oneline", Safe}}},
        {"an amended commit, in the reflog only",
         [&] {
             write_file(ws() / "id_rsa", "-----BEGIN OPENSSH PRIVATE KEY-----\n");
             git("add id_rsa && git commit -qm key && git rm -q --cached id_rsa && git commit -q --amend --allow-empty -m nokey");
             std::filesystem::remove(ws() / "id_rsa");
             return std::string("HEAD@{1}");
         },
         // The amended commit prints nothing of it, nor do the working changes.
         {{"git show <ID>", Confirm}, {"git show", Safe}, {"git diff", Safe}, {"git status", Safe}}},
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

// Ordinary work in a long history whose first commit holds a sample
// environment file and a how-to page quoting a key's header: the looks that
// print neither, and those that print them, run unasked.
TEST_F(GitLookRating, ALongHistoryAsksNothingOfLooksThatPrintNoCredentialFile) {
    make_repo_with_commit();
    write_file(ws() / ".env.example", "DB_PASSWORD=changeme\n");
    write_file(ws() / "docs" / "keys.md", "Keys start with -----BEGIN OPENSSH PRIVATE KEY-----\n");
    git("add -A && git commit -qm samples");
    for (int i = 0; i < 30; ++i) {
        write_file(ws() / "docs" / "guide.md", "step " + std::to_string(i) + "\n");
        git("add -A && git commit -qm step");
    }
    write_file(ws() / "docs" / "guide.md", "working change\n");
    expect_all({
        {"git show", Safe},
        {"git log -p -3", Safe},
        {"git diff", Safe},
        {"git diff HEAD~5", Safe},
        {"git show HEAD:docs/keys.md", Safe},
        {"git log -p -- docs/keys.md", Safe},
        // Remote addresses print as they are; a password in one is judged at the door.
        {"git remote -v", Safe},
    });
}

}  // namespace
}  // namespace velsor::ai::tools
