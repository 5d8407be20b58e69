#include "fs/fs_commands.hpp"
#include "fs/path_guard.hpp"
#include "fs_test_support.hpp"

#include "support/scoped_env.hpp"

#include <unistd.h>

namespace velsor::fs {
namespace {

using testing::TempDir;

TEST(SensitivePath, FragmentsMatchAsPlainCaseSensitiveSubstrings) {
    struct Case { const char* path; bool sensitive; };
    const Case cases[] = {
        {"/home/u/.ssh/id_rsa", true},
        {"/home/u/.sshkeys/a", true},          // no component boundary
        {"/etc/passwd.bak", true},
        {"/home/u/.SSH/id_rsa", false},        // case-sensitive
        {"/home/u/.dockerignore", true},       // "/.docker" as a prefix: fails safe
        {"/home/u/.config/gcloud/x", true},
        {"/home/u/.config/ghost", true},
        {"/home/u/.config/other", false},
        {"/home/u/.zsh_history", true},
        {"C:\\Users\\u\\AppData\\Roaming\\gnupg\\k", true},
        {"C:\\Users\\u\\.aws\\credentials", true},
        {"/home/u/notes/ssh.md", false},
        {"/home/u/docs/readme.md", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_sensitive_path(c.path), c.sensitive) << c.path;
}

TEST(SensitivePath, FoldersThatAFragmentWouldBeginInAreAncestors) {
    struct Case { const char* path; bool ancestor; };
    const Case cases[] = {
        {"/home/u/.config", true},             // of "/.config/gh", "/.config/hub", "/.config/gcloud"
        {"/etc", true},                        // of "/etc/passwd" and "/etc/shadow"
        {"/srv/backup/etc", true},             // anywhere, as the fragments match anywhere
        {"C:\\Users\\u\\AppData", true},
        {"C:\\Users\\u\\AppData\\Roaming", true},
        {"C:\\Users\\u\\.config", true},
        {"/home/u/.configs", false},           // the next component must follow at once
        {"/home/u/my.config", false},
        {"/home/u/.config/other", false},
        {"/home/u", false},                    // one-component fragments keep their name when a parent moves
        {"/home/u/.ssh", false},               // sensitive itself, not an ancestor
        {"/etcetera", false},
        {"/home/u/notes", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_fragment_ancestor(c.path), c.ancestor) << c.path;
}

TEST(ResolveUserPath, ResolvesExistingAndNewPathsOrNamesTheFault) {
    TempDir dir;
    testing::write_bytes(dir.path() / "a/file.md", "x");
    const std::string root = dir.path().native();
    struct Case { std::string input; std::string expected; bool ok; };
    const Case cases[] = {
        {root + "/a/./../a/file.md", root + "/a/file.md", true},
        {root + "/a/new.md", root + "/a/new.md", true},
        {root + "/a//new.md/", root + "/a/new.md", true},
        {root + "/missing/new.md", "Cannot access parent directory", false},
        {"notes-that-do-not-exist.md", "Cannot access parent directory", false},
        {root + "/a/file.md/..", "Invalid filename", false},
        {"/", "/", true},
        {"", "Invalid path", false},
        {root + "/a/.ssh", "Permission denied", false},
        {root + std::string("/a/\0x", 4), "Invalid path", false},
    };
    for (const Case& c : cases) {
        auto result = resolve_user_path(c.input);
        ASSERT_EQ(result.has_value(), c.ok) << c.input << " -> " << (result ? result->native() : result.error());
        EXPECT_EQ(c.ok ? result->native() : result.error(), c.expected) << c.input;
    }
}

TEST(ResolveUserPath, GuardSeesThroughLinks) {
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "home/.aws");
    testing::write_bytes(dir.path() / "home/.aws/credentials", "k");
    std::filesystem::create_directory_symlink(dir.path() / "home/.aws", dir.path() / "innocent");
    EXPECT_EQ(resolve_user_path(dir / "innocent/credentials").error(), "Permission denied");
    EXPECT_EQ(read_file(dir / "innocent/credentials").error(), "Permission denied");
}

TEST(ResolveNewPath, GuardsTheFinalNameAndNeverCreatesFolders) {
    TempDir dir;
    EXPECT_EQ(resolve_new_path(dir / ".npmrc").error(), "Permission denied");
    EXPECT_EQ(resolve_new_path(dir / "x/y/z").error(), "Cannot access parent directory");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "x"));
    testing::write_bytes(dir.path() / "there.md", "");
    EXPECT_EQ(resolve_new_path(dir / "there.md").value(), dir.path() / "there.md");
}

// A home folder that holds the data folder (reached through a link) and the
// configuration folder, the way a workspace at the home folder holds them.
TEST(ToolBoundary, TheProgramsOwnFilesAreRefusedAndFilesThatRunLaterAsked) {
    TempDir home;
    std::filesystem::create_directories(home / "real-data/velsor");
    std::filesystem::create_symlink(home / "real-data", home / "data");
    test::ScopedEnv env({{"LOCALAPPDATA", std::nullopt},
                         {"APPDATA", std::nullopt},
                         {"USERPROFILE", std::nullopt},
                         {"HOME", home.path().native()},
                         {"XDG_DATA_HOME", home / "data"},
                         {"XDG_CONFIG_HOME", home / "config"},  // not made yet: its key file is still to come
                         {"PATH", "/usr/bin:" + (home / ".cargo/bin") + ":relative/bin"}});
    const ToolBoundary boundary = ToolBoundary::current();
    struct Case {
        std::string path;
        ToolReach read, write;
    };
    using enum ToolReach;
    const Case cases[] = {
        {home / "real-data/velsor", Refuse, Refuse},
        {home / "real-data/velsor/ai-secrets", Refuse, Refuse},
        {home / "real-data/velsor/python-standalone/bin/python3", Refuse, Refuse},
        {home / "data/velsor/settings.json", Refuse, Refuse},
        {home / "config/velsor/secret-key", Refuse, Refuse},
        {home / "real-data/velsor2/x", Open, Open},  // a sibling that only begins alike
        {home / "real-data", Open, Open},
        {home / ".bashrc", Open, Ask},
        {home / ".profile", Open, Ask},
        {home / "sub/.bashrc", Open, Open},
        {home / ".cargo/bin/git", Open, Ask},  // a folder of the search path in the home folder
        {home / ".cargo/registry/x", Open, Open},
        {home / "config/autostart/agent.desktop", Open, Ask},
        {home / ".config/autostart/agent.desktop", Open, Ask},
        {home / "proj/.git/hooks/pre-commit", Open, Ask},
        {home / "proj/.git/config", Open, Ask},
        {home / "proj/.git/configs", Open, Open},
        {home / "proj/hooks/x", Open, Open},
        {home / "notes.md", Open, Open},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(boundary.reach(c.path, false), c.read) << c.path;
        EXPECT_EQ(boundary.reach(c.path, true), c.write) << c.path;
    }
}

TEST(CredentialPath, KnownByNameAndPlaceOnWholeComponentsInAnyCase) {
    struct Case { const char* path; bool credential; };
    const Case cases[] = {
        {"/w/.env", true},
        {"/w/.ENV.production", true},
        {"/w/.env.example", true},             // asking is the safe side for a sample too
        {"/w/deploy/prod.env", true},
        {"/w/.git-credentials", true},
        {"/w/_netrc", true},
        {"/w/.pgpass", true},
        {"/w/.my.cnf", true},
        {"/w/keys/id_ed25519", true},
        {"/w/certs/server.PEM", true},
        {"/w/certs/tls.key", true},
        {"/home/u/.kube/config", true},
        {"/home/u/.aws/credentials", true},
        {"/home/u/.docker/config.json", true},
        {"/home/u/.config/gh/hosts.yml", true},
        {"/home/u/.local/share/keyrings/login.keyring", true},
        {"/home/u/.ssh/known_hosts", true},
        {"/w/.env/lib/python3.11/site.py", false},  // a virtual environment named .env
        {"/w/environment.md", false},
        {"/w/notes.env.md", false},
        {"/w/.envrc", false},
        {"/w/id_rsa.pub.md", false},
        {"/w/src/keyrings/alt.py", false},
        {"/w/.config/ghost/x", false},
        {"/w/.key", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_credential_path(c.path), c.credential) << c.path;
}

// Hooks paths from a repository's configuration and what it includes, from
// the user's global one, in linked work trees, bare and submodule repositories.
TEST(ToolBoundary, HooksAreWhereEachRepositorysConfigurationPutsThem) {
    TempDir home;
    auto git_folder = [&](const std::string& at, const std::string& config) {
        std::filesystem::create_directories(home / (at + "/objects"));
        std::filesystem::create_directories(home / (at + "/refs"));
        testing::write_bytes(home / (at + "/HEAD"), "ref: refs/heads/main\n");
        testing::write_bytes(home / (at + "/config"), config);
    };
    git_folder("a/.git", "[core]\n\tbare = false\n\thooksPath = tools/hooks ; a comment\n[include]\n\tpath = extra.inc\n");
    testing::write_bytes(home / "a/.git/extra.inc", "[core] hooksPath = \"~/a/shared hooks\"\n");
    git_folder("a/.git/modules/sub", "[core]\n");
    testing::write_bytes(home / "a/.git/worktrees/wt/commondir", "../..\n");
    testing::write_bytes(home / "wt/.git", "gitdir: ../a/.git/worktrees/wt\n");
    git_folder("bare.git", "[core]\n\tbare = true\n");
    testing::write_bytes(home / ".gitconfig", "[Core]\n\tHooksPath = .githooks-global\n[includeIf \"gitdir:~/w/\"]\n"
                                              "\tpath = ~/.gitconfig-work\n");
    testing::write_bytes(home / ".gitconfig-work", "[core]\n\thooksPath = ~/work-hooks\n");
    test::ScopedEnv env({{"USERPROFILE", std::nullopt}, {"HOME", home.path().native()}, {"XDG_CONFIG_HOME", std::nullopt},
                         {"GIT_CONFIG_GLOBAL", std::nullopt}, {"GIT_CONFIG_SYSTEM", std::nullopt}});
    const ToolBoundary boundary = ToolBoundary::current();
    struct Case { std::string path; bool runs_later; };
    const Case cases[] = {
        {home / "a/tools/hooks/pre-commit", true},
        {home / "a/tools/hooks", true},
        {home / "a/tools/hooksx/pre-commit", false},
        {home / "a/shared hooks/pre-push", true},
        {home / "work-hooks/pre-push", true},  // a fixed folder the global configuration names, in no repository
        {home / "wt/tools/hooks/pre-commit", true},   // the main repository's configuration, in this work tree
        {home / "a/.git/modules/sub/hooks/post-checkout", true},
        {home / "bare.git/hooks/post-receive", true},
        {home / "bare.git/config", true},
        {home / "bare.git/description", false},
        {home / "a/.githooks-global/pre-commit", true},
        {home / "elsewhere/.githooks-global/pre-commit", false},  // in no repository
        {home / "elsewhere/.husky/pre-commit", true},
        {home / "elsewhere/.pre-commit-config.yaml", true},
        {home / "a/src/main.c", false},
    };
    for (const Case& c : cases) EXPECT_EQ(boundary.runs_later(c.path), c.runs_later) << c.path;
}

}  // namespace
}  // namespace velsor::fs
