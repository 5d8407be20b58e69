// The table of places against a home folder kept the way people keep one:
// dotfiles behind links, a project with its own dot places, folders on the
// search paths outside the home folder. Each path is judged by every name it
// goes by, both ways: what must ask or be refused, and what must pass unasked.

#include "fs/path_guard.hpp"
#include "fs_test_support.hpp"

#include "support/scoped_env.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

namespace velsor::fs {
namespace {

using testing::TempDir;
namespace stdfs = std::filesystem;

struct Expect {
    std::string path;  // relative to the home folder, or absolute
    Verdict read, write;
};

class HomeWithDotfiles : public ::testing::Test {
protected:
    void SetUp() override {
        // Dotfiles kept in one folder and linked into place.
        put("dotfiles/netrc", "machine h login u password p\n");
        put("dotfiles/kube/config", "users: []\n");
        put("dotfiles/gh/hosts.yml", "github.com: {}\n");
        put("dotfiles/i3/config", "bindsym $mod+Return exec x\n");
        put("dotfiles/x.service", "[Service]\n");
        put("dotfiles/env.conf", "PATH=/x\n");
        put("dotfiles/README.md", "# mine\n");
        link("dotfiles/netrc", ".netrc");
        link("dotfiles/kube", ".kube");
        link("../dotfiles/gh", ".config/gh");
        link("../dotfiles/i3", ".config/i3");
        link(home / "dotfiles/x.service", ".config/systemd/user/x.service");
        link("../../dotfiles/env.conf", ".config/environment.d/env.conf");
        // A project with a hooks installer's link, an .env reached through other names.
        put("proj/.git/HEAD", "ref: refs/heads/main\n");
        stdfs::create_directories(home / "proj/.git/objects");
        stdfs::create_directories(home / "proj/.git/refs");
        put("proj/.git/config", "[core]\n\tbare = false\n");
        put("proj/scripts/hooks/pre-commit", "#!/bin/sh\n");
        put("proj/scripts/build.sh", "#!/bin/sh\n");
        link("../../scripts/hooks/pre-commit", "proj/.git/hooks/pre-commit");
        put("proj/.env", "TOKEN=x\n");
        link(".env", "proj/settings.txt");
        stdfs::create_hard_link(home / "proj/.env", home / "proj/env-copy.txt");
        stdfs::create_hard_link(home / "dotfiles/netrc", home / "proj/hosts.txt");
        stdfs::create_directories(home / "proj/docs/old");
        stdfs::create_hard_link(home / "proj/.env", home / "proj/docs/old/settings-copy.txt");
        link("proj", "work");  // a folder link on the way, to nothing guarded
        put("proj/notes.md", "# notes\n");
        // Folders on the search paths, outside the home folder.
        put(tools_dir + "/run", "#!/bin/sh\n");
        put(python_dir + "/lib.py", "x = 1\n");
    }

    void put(const std::string& relative, const std::string& bytes) {
        const stdfs::path at = relative.starts_with('/') ? stdfs::path(relative) : home / relative;
        testing::write_bytes(at, bytes);
    }
    void link(const std::string& target, const std::string& relative) {
        stdfs::create_directories((home / relative).parent_path());
        stdfs::create_symlink(target, home / relative);
    }

    void expect_all(const std::vector<Expect>& cases) {
        const ToolBoundary boundary = ToolBoundary::current();
        for (const Expect& c : cases) {
            const std::string path = c.path.starts_with('/') ? c.path : (home / c.path).native();
            const auto names = names_of(path, (home / "proj").native());
            EXPECT_EQ(boundary.judge(names, false).verdict, c.read) << c.path << " read";
            EXPECT_EQ(boundary.judge(names, true).verdict, c.write) << c.path << " write";
        }
    }

    TempDir root;
    const stdfs::path home = root.path() / "home";
    const std::string tools_dir = (root.path() / "opt/tools/bin").native();
    const std::string python_dir = (root.path() / "srv/pylib").native();
    test::ScopedEnv env{{"LOCALAPPDATA", std::nullopt},   {"APPDATA", std::nullopt},
                        {"USERPROFILE", std::nullopt},    {"HOME", home.native()},
                        {"XDG_CONFIG_HOME", std::nullopt}, {"XDG_DATA_HOME", std::nullopt},
                        {"GIT_CONFIG_GLOBAL", std::nullopt}, {"GIT_CONFIG_SYSTEM", std::nullopt},
                        {"PYTHONUSERBASE", std::nullopt},  {"PATH", "/usr/bin:" + tools_dir},
                        {"PYTHONPATH", python_dir}};
};

using enum Verdict;

TEST_F(HomeWithDotfiles, APathIsWhatAnyNameItGoesByIs) {
    const std::string self = "/proc/" + std::to_string(::getpid());
    // A program it started, and one that one started: their environment is the program's.
    const pid_t child = ::fork();
    if (child == 0) {
        ::setpgid(0, 0);  // one group, ended whole below
        if (::fork() == 0) ::pause();
        ::pause();
        ::_exit(0);
    }
    ASSERT_GT(child, 0);
    ::setpgid(child, child);
    const std::string started = "/proc/" + std::to_string(child);
    expect_all({
        {".netrc", Ask, Refuse},
        {"dotfiles/netrc", Ask, Refuse},  // the file ~/.netrc leads to, named plainly
        {".kube/config", Refuse, Refuse},
        {"dotfiles/kube/config", Refuse, Refuse},
        {".config/gh/hosts.yml", Refuse, Refuse},
        {"dotfiles/gh/hosts.yml", Refuse, Refuse},
        {"proj/settings.txt", Ask, Refuse},  // a link to .env
        {"proj/env-copy.txt", Ask, Refuse},  // a hard link to .env beside it
        {"proj/hosts.txt", Ask, Refuse},     // a hard link to what ~/.netrc is
        {"proj/docs/old/settings-copy.txt", Ask, Refuse},  // a hard link to the project's .env
        {"work/.env", Ask, Refuse},
        {"/proc/self/environ", Refuse, Refuse},
        {"/proc/thread-self/environ", Refuse, Refuse},
        {self + "/cmdline", Refuse, Refuse},
        {self + "/fd/0", Refuse, Refuse},
        {started + "/environ", Refuse, Refuse},
        // What no name makes a credential or the program's own.
        {"dotfiles/README.md", Open, Open},
        {"proj/notes.md", Open, Open},
        {"work/notes.md", Open, Open},
        {"proj/scripts/build.sh", Open, Open},
        {"/proc/cpuinfo", Open, Open},
        {"/proc/1/status", Open, Open},
        {"/proc/version", Open, Open},
    });
    ::kill(-child, SIGKILL);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

TEST_F(HomeWithDotfiles, HiddenPlacesAreJudgedByWhereTheFileIs) {
    expect_all({
        {".config/i3/config", Open, Ask},
        {"dotfiles/i3/config", Open, Ask},  // where ~/.config/i3 leads
        {".config/user-dirs.dirs", Open, Ask},
        {".lesskey", Open, Ask},
        {".bashrc", Open, Ask},
        {".local/share/bash-completion/completions/x", Open, Ask},
        {"proj/.envrc", Open, Ask},
        {"proj/.vscode/tasks.json", Open, Ask},
        {"proj/.husky/pre-commit", Open, Ask},
        // Dot places of a project that nothing on this machine reads or runs.
        {"proj/.github/workflows/ci.yml", Open, Open},
        {"proj/.gitignore", Open, Open},
        {"proj/.prettierrc", Open, Open},
        {"proj/sub/.bashrc", Open, Open},
        {"proj/docs/.keep", Open, Open},
    });
}

TEST_F(HomeWithDotfiles, WhatRunsLaterIsSoThroughLinksAndOnTheSearchPathsWhereverTheyAre) {
    expect_all({
        {"proj/scripts/hooks/pre-commit", Open, Ask},  // .git/hooks/pre-commit leads here
        {"dotfiles/x.service", Open, Ask},
        {"dotfiles/env.conf", Open, Ask},
        {tools_dir + "/run", Open, Ask},
        {tools_dir + "/new-tool", Open, Ask},
        {python_dir + "/sitecustomize.py", Open, Ask},
        {python_dir + "/evil.pth", Open, Ask},
        {python_dir + "/lib.py", Open, Ask},
        // Beside them, nothing runs.
        {"proj/scripts/build.sh", Open, Open},
        {(root.path() / "opt/tools/readme.md").native(), Open, Open},
        {(root.path() / "srv/other.py").native(), Open, Open},
    });
}

TEST_F(HomeWithDotfiles, NamesAreEachStepOfTheWayWithoutRepeats) {
    const auto names = names_of((home / "work/settings.txt").native());
    const std::vector<std::string> expected = {(home / "work/settings.txt").native(),
                                               (home / "proj/settings.txt").native(), (home / "proj/.env").native(),
                                               (home / "proj/env-copy.txt").native()};
    EXPECT_EQ(names, expected);
    // A path not there yet is named as sent and where its folder really is.
    EXPECT_EQ(names_of((home / "work/new.md").native()),
              (std::vector<std::string>{(home / "work/new.md").native(), (home / "proj/new.md").native()}));
}

}  // namespace
}  // namespace velsor::fs
