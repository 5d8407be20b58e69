#include "git/git_runner.hpp"

#include "git_fixture.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <signal.h>

using velsor::git::run_git;
using namespace std::chrono_literals;

namespace {

// Puts a folder holding only a fake `git` in front of PATH for one test.
class FakeGitPath {
public:
    explicit FakeGitPath(const std::string& script) {
        if (const char* p = std::getenv("PATH")) m_old = p;
        if (!script.empty()) {
            auto git = std::filesystem::path(m_dir.path()) / "git";
            std::ofstream(git) << "#!/bin/sh\n" << script << "\n";
            std::filesystem::permissions(git, std::filesystem::perms::owner_all);
        }
        ::setenv("PATH", m_dir.path().c_str(), 1);
    }
    ~FakeGitPath() { ::setenv("PATH", m_old.c_str(), 1); }

private:
    velsor::test::TempDir m_dir;
    std::string m_old;
};

}  // namespace

TEST(GitRunner, InitAnswersGitsOwnOutputBothTimes) {
    velsor::test::TempDir dir;
    auto first = run_git(dir.path(), {"init"}, 10s);
    ASSERT_TRUE(first.has_value()) << first.error();
    EXPECT_NE(first->find("Initialized empty Git repository"), std::string::npos) << *first;
    EXPECT_TRUE(first->ends_with("\n")) << "the output is not trimmed";
    auto again = run_git(dir.path(), {"init"}, 10s);
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_NE(again->find("Reinitialized existing Git repository"), std::string::npos) << *again;
}

TEST(GitRunner, FailureTexts) {
    velsor::test::TempDir dir;
    {
        auto bad = run_git(dir.path(), {"no-such-subcommand-xyz"}, 10s);
        ASSERT_FALSE(bad.has_value());
        EXPECT_NE(bad.error().find("is not a git command"), std::string::npos) << bad.error();
        EXPECT_FALSE(bad.error().ends_with("\n"));
    }
    {
        auto missing = run_git(dir.path() + "/missing", {"init"}, 10s);
        ASSERT_FALSE(missing.has_value());
        EXPECT_TRUE(missing.error().starts_with("Failed to execute git: cannot enter ")) << missing.error();
        EXPECT_TRUE(missing.error().ends_with("Check that the folder still exists and that you may open it, or open "
                                              "another folder."))
            << missing.error();
    }
    {
        FakeGitPath no_git("");
        auto none = run_git(dir.path(), {"init"}, 10s);
        ASSERT_FALSE(none.has_value());
        EXPECT_EQ(none.error(), "Git not installed, please install git first");
    }
    {
        FakeGitPath silent_failure("exit 1");
        auto empty = run_git(dir.path(), {"status"}, 10s);
        ASSERT_FALSE(empty.has_value());
        EXPECT_EQ(empty.error(), "git status failed with exit code 1 without saying why. Run it in a terminal in " +
                                     dir.path() + " to see more.");
    }
    {
        // A prompt helper that git started stays in git's group and ends with it.
        const std::string group_file = dir.path() + "/group";
        FakeGitPath hanging("echo $$ > " + group_file + "; /bin/sleep 30 & exec /bin/sleep 30");
        auto started = std::chrono::steady_clock::now();
        auto slow = run_git(dir.path(), {"push"}, 1s);
        ASSERT_FALSE(slow.has_value());
        EXPECT_EQ(slow.error(), "Git operation timed out after 1s");
        EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
        pid_t group = 0;
        std::ifstream(group_file) >> group;
        ASSERT_GT(group, 0);
        EXPECT_FALSE(velsor::test::group_alive(group)) << "a process of git's group is left";
    }
}
