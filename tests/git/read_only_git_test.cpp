// Which folders hold a repository of their own, as the assistant's git
// commands need one to run unasked: looked at without following links.

#include "git/read_only_git.hpp"

#include "git_fixture.hpp"

#include <gtest/gtest.h>

#include <functional>

using namespace velsor::test;
namespace fs = std::filesystem;

namespace {

// Each case takes a fresh `git init`, changes one thing in it and asks again, so the answer can be
// put down to that change. The first case changes nothing and must be true; without it, a check
// that refuses every folder would pass.
TEST(OwnRepository, OnlyARealDotGitFolderWithNothingLinkedOut) {
    TempDir elsewhere;
    bool ok = false;
    // The links and paths in the cases lead to a real repository, so a refusal cannot come from a
    // missing target.
    sh(elsewhere.path(), "git init -q", &ok);
    ASSERT_TRUE(ok);
    const fs::path outside_git = fs::path(elsewhere.path()) / ".git";
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;  // given the workspace, after `git init`
        bool own;
    };
    const Case cases[] = {
        {"a fresh repository", [](const fs::path&) {}, true},
        {".git is a file naming another repository",
         [&](const fs::path& w) {
             fs::remove_all(w / ".git");
             write_file(w / ".git", "gitdir: " + outside_git.string() + "\n");
         },
         false},
        {".git is a link to another repository",
         [&](const fs::path& w) {
             fs::remove_all(w / ".git");
             fs::create_directory_symlink(outside_git, w / ".git");
         },
         false},
        {"no .git, the root mimics a repository",
         [](const fs::path& w) {
             fs::rename(w / ".git", w / "moved");
             // With HEAD, objects and refs at its root the workspace has the shape of a bare
             // repository, which git would accept when run there.
             for (const char* name : {"HEAD", "objects", "refs", "config"}) fs::rename(w / "moved" / name, w / name);
         },
         false},
        {"objects linked out", [&](const fs::path& w) {
             fs::remove_all(w / ".git" / "objects");
             fs::create_directory_symlink(outside_git / "objects", w / ".git" / "objects");
         }, false},
        {"HEAD linked out", [&](const fs::path& w) {
             fs::remove(w / ".git" / "HEAD");
             fs::create_symlink(outside_git / "HEAD", w / ".git" / "HEAD");
         }, false},
        {"a common folder elsewhere",
         [&](const fs::path& w) { write_file(w / ".git" / "commondir", outside_git.string() + "\n"); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir workspace;
        sh(workspace.path(), "git init -q", &ok);
        ASSERT_TRUE(ok);
        c.make(workspace.path());
        EXPECT_EQ(velsor::git::is_own_repository(workspace.path()), c.own);
    }

    TempDir workspace;
    sh(workspace.path(), "git init -q", &ok);
    for (const char* variable : {"GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE", "GIT_OBJECT_DIRECTORY"}) {
        // The workspace stays unchanged, so a refusal comes from the variable. `pointed` lives for
        // one turn of the loop, and the check after the loop shows that the folder is accepted
        // again.
        ScopedEnv pointed{{variable, outside_git.string()}};
        EXPECT_FALSE(velsor::git::is_own_repository(workspace.path())) << variable;
    }
    EXPECT_TRUE(velsor::git::is_own_repository(workspace.path()));
}

// git's answer names the folder by its bytes: a folder whose name is not
// UTF-8 is taken as it stands, and a .git that git passes over is still refused.
TEST(ReadOnlyEnvironment, TakesTheFolderByItsBytes) {
    struct Case {
        const char* name;
        std::string folder;     // below a fresh temporary folder
        bool spoiled_head;      // .git/HEAD is one git does not accept, inside an outer repository
        bool taken;
    };
    // \xe9 opens a three-byte UTF-8 character that never follows, and \x80 has no lead byte, so
    // neither name is UTF-8; \xc3\xa9 is a valid two-byte character.
    const Case cases[] = {
        {"a plain name", "notes", false, true},
        {"a blank and UTF-8", "my caf\xc3\xa9 notes", false, true},
        {"Latin-1 bytes", "caf\xe9", false, true},
        {"a lone continuation byte", "x\x80y", false, true},
        {"Latin-1 bytes, a .git git passes over", "caf\xe9", true, false},
        {"a plain name, a .git git passes over", "notes", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir parent;
        bool ok = false;
        // When git passes over the inner .git it searches upwards. The outer repository gives it
        // something to find there, so git succeeds but names the wrong folder.
        if (c.spoiled_head) {
            sh(parent.path(), "git init -q", &ok);
            ASSERT_TRUE(ok);
        }
        const fs::path folder = fs::path(parent.path()) / c.folder;
        fs::create_directory(folder);
        sh(folder.native(), "git init -q", &ok);
        ASSERT_TRUE(ok);
        if (c.spoiled_head) write_file(folder / ".git" / "HEAD", "not a ref\n");
        // This holds for the spoiled HEAD too, as the file is still a real one inside .git. The
        // refusal expected below must therefore come from `read_only_environment`.
        ASSERT_TRUE(velsor::git::is_own_repository(folder));
        const auto env = velsor::git::read_only_environment(folder, std::chrono::seconds(30));
        EXPECT_EQ(env.has_value(), c.taken) << (env ? "" : env.error());
    }
}

}  // namespace
