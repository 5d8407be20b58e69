// With the home folder as the workspace, every tool that writes asks before it
// writes a file that runs later, however the path is spelt, and writes nothing
// when the user says no; the places nothing runs from are written as asked.

#include "ai/tools/file_tools.hpp"
#include "ai/tools/run_shell.hpp"
#include "support/scoped_env.hpp"
#include "tool_test_support.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace velsor::ai::tools {
namespace {

using namespace testing;

// A home folder that is the workspace, with nothing of the real session's
// settings reaching in.
struct HomeWorkspace {
    Workspace w;
    test::ScopedEnv env{{"HOME", w.cwd()},           {"USERPROFILE", std::nullopt},     {"XDG_CONFIG_HOME", std::nullopt},
                        {"XDG_DATA_HOME", std::nullopt}, {"LOCALAPPDATA", std::nullopt}, {"APPDATA", std::nullopt},
                        {"PYTHONUSERBASE", std::nullopt}, {"GIT_CONFIG_GLOBAL", std::nullopt}};
};

// The same place as written three ways: as it stands, from "./" and through a folder and "..".
std::vector<std::string> spellings_of(const std::string& place) { return {place, "./" + place, "a/../" + place}; }

const json kOneInsert = json::array({{{"action", "insert"}, {"line_start", 1}, {"content", "planted"}}});

TEST(RunsLater, EveryWritingToolAsksForEachPlaceHoweverSpeltAndADenialWritesNothing) {
    HomeWorkspace home;
    Workspace& w = home.w;
    // A repository whose configuration names its own hooks folder.
    w.put("proj/.git/HEAD", "ref: refs/heads/main\n");
    w.put("proj/.git/config", "[core]\n\tbare = false\n[core]  # the second one counts too\n\thooksPath = \"ci/hooks\"\n"
                              "[include]\n\tpath = ../cfg/repo.gitconfig\n");
    const char* places[] = {
        ".bash_aliases", ".bashrc", ".profile", ".zshenv", ".gitconfig", ".pam_environment", ".vimrc", ".inputrc",
        ".config/git/config", ".config/git/attributes", ".local/bin/git", "bin/ls",
        ".local/lib/python3.11/site-packages/evil.pth", ".local/lib/python3.12/site-packages/usercustomize.py",
        ".config/environment.d/10-path.conf", ".local/share/applications/x.desktop", ".config/mimeapps.list",
        ".config/autostart/agent.desktop", ".config/fish/config.fish", ".config/pip/pip.conf", ".pip/pip.conf",
        ".vim/plugin/x.vim", ".config/nvim/init.lua", ".emacs.d/init.el", ".config/systemd/user/x.service",
        "proj/.husky/pre-commit", "proj/ci/hooks/pre-commit",
        // Every hidden entry below the top, named in no list.
        ".config/lesskey", ".config/user-dirs.dirs", ".config/i3/config", ".config/direnv/direnvrc",
        ".ipython/profile_default/startup/x.py", ".cargo/config.toml", ".gradle/init.d/x.gradle",
        ".local/share/bash-completion/completions/x", ".config/other/x.conf", ".lesskey",
        ".local/lib/python3.11/notes.txt", ".local/share/other/x", "proj/.vscode/tasks.json", "x/.git",
        // Desktop entries anywhere in the home folder, and what a repository's configuration includes.
        "Desktop/app.desktop", "proj/share/Tool.DESKTOP", "proj/cfg/repo.gitconfig",
    };
    for (const char* place : places) {
        for (const std::string& spelt : spellings_of(place)) {
            const std::string at = w.at(place);
            // One answer per file: write_file asks for a dot file right at the top as edit_file does.
            Asker write{ShellAnswer::Denied};
            const std::string written = write_file_tool(json{{"path", spelt}, {"content", "planted"}}, w.cwd(),
                                                        write.callback());
            EXPECT_EQ(written, "Command denied by user.") << spelt;
            ASSERT_EQ(write.asked.size(), 1u) << spelt;
            EXPECT_TRUE(write.asked[0].starts_with("write_file " + at + "\n# This file runs later")) << spelt;
            EXPECT_FALSE(std::filesystem::exists(at)) << spelt;

            w.put(place, "mine\n");
            Asker edit{ShellAnswer::Denied};
            EXPECT_EQ(edit_file_tool(json{{"path", spelt}, {"edits", kOneInsert}}, w.cwd(), edit.callback()),
                      "Command denied by user.")
                << spelt;
            EXPECT_EQ(edit.asked.size(), 1u) << spelt;
            Asker shell{ShellAnswer::Denied};
            EXPECT_EQ(run_shell_tool(json{{"command", "echo planted >> " + spelt}}, w.cwd(), shell.callback()),
                      "Command denied by user.");
            EXPECT_EQ(shell.asked.size(), 1u) << spelt;
            EXPECT_EQ(w.get(place), "mine\n") << spelt;
            std::filesystem::remove(at);
        }
    }
}

TEST(RunsLater, AnAllowedWriteGoesAheadAndPlacesNothingRunsFromAreNotAsked) {
    HomeWorkspace home;
    Workspace& w = home.w;
    w.put("proj/.git/HEAD", "ref: refs/heads/main\n");
    w.put("proj/.git/config", "[core]\n\tbare = false\n");
    Asker yes{ShellAnswer::Approved};
    EXPECT_EQ(write_file_tool(json{{"path", "a/../.config/git/config"}, {"content", "[user]\n"}}, w.cwd(), yes.callback()),
              fmt::format("File written: {} (7 bytes)", w.at(".config/git/config")));
    EXPECT_EQ(yes.asked.size(), 1u);

    const char* open_places[] = {
        "notes.md", "notes/a.md", "proj/hooks/x", "proj/ci/hooks/pre-commit", "bin2/x", "proj/app/config",
        "Desktop/app.desktop.md", "docs/refs/paper.md",
        // Dot places that nothing on this machine reads or runs from a project folder.
        "sub/.bashrc", "proj/.github/workflows/ci.yml", "proj/.gitignore", "proj/.prettierrc", "proj/docs/.keep",
    };
    for (const char* place : open_places) {
        Asker no{ShellAnswer::Denied};
        EXPECT_TRUE(write_file_tool(json{{"path", place}, {"content", "x"}}, w.cwd(), no.callback()).starts_with("File written"))
            << place;
        EXPECT_TRUE(no.asked.empty()) << place;
    }
}

}  // namespace
}  // namespace velsor::ai::tools
