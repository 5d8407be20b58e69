/*
 * Checks that resolve_workspace_path turns a path as sent into an absolute path inside the
 * workspace, or into nothing when it leads elsewhere. The fixture builds a new directory tree for
 * each test, with links pointing both inside and outside W, and the tests vary the path, the
 * workspace root and the permission for missing folders. The last test covers names_link and
 * workspace_relative on the same tree.
 */
#include "ai/tools/workspace_path.hpp"

#include "fs/fs_test_support.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace velsor::ai::tools {
namespace {

using fs::testing::TempDir;
using fs::testing::write_bytes;

// root/W (the workspace) with sub/ and x.txt; root/W2 beside it; links inside W.
class WorkspacePath : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(root.path() / "W/sub");
        // The full path of W2 begins with the text of W's, so a plain string prefix check would
        // take it for inside.
        std::filesystem::create_directories(root.path() / "W2");
        write_bytes(root.path() / "W/x.txt", "x");
        write_bytes(root.path() / "outside.txt", "o");
        std::filesystem::create_symlink(root.path() / "outside.txt", root.path() / "W/link-out");
        std::filesystem::create_symlink(root.path() / "W/x.txt", root.path() / "W/link-in");
        std::filesystem::create_symlink(root.path() / "gone.txt", root.path() / "W/dangling");
        std::filesystem::create_symlink(root.path() / "W/sub", root.path() / "W/sub-link");
    }
    std::string w() const { return root / "W"; }
    TempDir root;
};

TEST_F(WorkspacePath, AcceptsPathsInsideAndRefusesTheRest) {
    const std::string W = w();
    struct Case {
        std::string path;
        std::optional<std::string> expected;
    };
    // The last part may be missing if its folder exists: sub/new.md passes, newdir/new.md does
    // not. The NUL case needs its explicit length of 7, since a plain literal would end at x.txt
    // and be accepted.
    const Case cases[] = {
        {"", W},
        {".", W},
        {"x.txt", W + "/x.txt"},
        {"sub/../x.txt", W + "/x.txt"},
        {"sub\\..\\x.txt", W + "/x.txt"},
        {"../W/x.txt", W + "/x.txt"},
        {"sub/new.md", W + "/sub/new.md"},
        {W + "/x.txt", W + "/x.txt"},
        {"link-in", W + "/x.txt"},
        {"sub-link/new.md", W + "/sub/new.md"},
        {"../x.txt", std::nullopt},
        {"..", std::nullopt},
        {"../W2/a.md", std::nullopt},
        {root / "W2", std::nullopt},
        {"/etc/hostname", std::nullopt},
        {"link-out", std::nullopt},
        {"dangling", std::nullopt},
        {"newdir/new.md", std::nullopt},
        {std::string("x.txt\0y", 7), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(resolve_workspace_path(c.path, W), c.expected) << c.path;
}

TEST_F(WorkspacePath, NoWorkspaceOrAVanishedOneRefusesEverything) {
    EXPECT_EQ(resolve_workspace_path("x.txt", ""), std::nullopt);
    EXPECT_EQ(resolve_workspace_path(w() + "/x.txt", ""), std::nullopt);
    EXPECT_EQ(resolve_workspace_path("x.txt", root / "missing"), std::nullopt);
}

TEST_F(WorkspacePath, NewFoldersOnlyWhenAskedForAndBelowAnExistingFolderInside) {
    const std::string W = w();
    EXPECT_EQ(resolve_workspace_path("out/deep/a.html", W, MissingFolders::Allow), W + "/out/deep/a.html");
    EXPECT_EQ(resolve_workspace_path("out/deep/a.html", W), std::nullopt);
    // W2 exists but lies outside, so permission to create folders below it changes nothing.
    EXPECT_EQ(resolve_workspace_path("../W2/new/a.md", W, MissingFolders::Allow), std::nullopt);
    // A dangling link standing for a folder would send the new folders outside.
    std::filesystem::create_symlink(root.path() / "nowhere", root.path() / "W/ghost");
    EXPECT_EQ(resolve_workspace_path("ghost/a.md", W, MissingFolders::Allow), std::nullopt);
}

TEST_F(WorkspacePath, TellsWhetherTheNamedEntryIsALink) {
    EXPECT_TRUE(names_link("link-in", w()));
    EXPECT_TRUE(names_link("sub/../link-in", w()));
    EXPECT_FALSE(names_link("x.txt", w()));
    // Only the last part counts: sub-link is a link, but new.md is the entry named.
    EXPECT_FALSE(names_link("sub-link/new.md", w()));
    EXPECT_EQ(workspace_relative(w() + "/sub/a.md", w()), "sub/a.md");
    EXPECT_EQ(workspace_relative(w(), w()), "");
}

}  // namespace
}  // namespace velsor::ai::tools
