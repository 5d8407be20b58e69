/*
 * Checks which paths the file commands and the writing tools may touch. Some tests judge a path by
 * its text alone (sensitive fragments, credential names, hidden entries), others resolve user
 * input against real folders, and the ToolBoundary tests ask for a verdict that depends on the
 * environment, on git configurations and on what is already on disk. Most are tables of cases
 * whose failure message carries the path or content concerned. The boundary tests set the
 * environment before they call ToolBoundary::current(), so that the verdicts come from the test's
 * own home folder and not from the machine's.
 */
#include "fs/fs_commands.hpp"
#include "fs/path_guard.hpp"
#include "fs_test_support.hpp"

#include "support/scoped_env.hpp"

#include <algorithm>

#include <fcntl.h>
#include <unistd.h>

namespace velsor::fs {
namespace {

using testing::TempDir;

TEST(SensitivePath, FragmentsMatchAsPlainCaseSensitiveSubstrings) {
    struct Case { const char* path; bool sensitive; };
    // The match is on text, not on components: ".config/ghost" is sensitive because it contains
    // "/.config/gh", while ".config/other" contains no fragment. The leading separator and dot
    // count too, so "notes/ssh.md" stays free. Windows paths must match with backslashes.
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

// An ancestor is a folder whose path ends in the first whole components of a longer fragment.
// "/home/u/.config" ends where "/.config/gh" would go on with "/gh", so it counts although it
// holds no full fragment itself; "/home/u/.config/other" has already left that road and does not.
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
    // The expected text is the resolved path when ok is true and the error message when it is
    // false.
    struct Case { std::string input; std::string expected; bool ok; };
    // A last component that does not exist yet is accepted as long as its parent does, and the
    // guard judges such a name too: "a/.ssh" was never made and is still refused. The explicit
    // length 4 keeps the NUL byte in the last input ("/", "a", "/", NUL); built from a plain C
    // string it would end before the NUL and test nothing.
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
        // This has to be fatal: the next line picks the value or the error by c.ok, and on a
        // mismatch it would read the side that the result does not hold.
        ASSERT_EQ(result.has_value(), c.ok) << c.input << " -> " << (result ? result->native() : result.error());
        EXPECT_EQ(c.ok ? result->native() : result.error(), c.expected) << c.input;
    }
}

TEST(ResolveUserPath, GuardSeesThroughLinks) {
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "home/.aws");
    testing::write_bytes(dir.path() / "home/.aws/credentials", "k");
    // The name "innocent" matches no fragment, so the refusals below can only come from checking
    // the path after the link is followed, where it reads "home/.aws/credentials". Both the
    // resolver and the read command are asked, as a guard on only one of them would leave the file
    // readable.
    std::filesystem::create_directory_symlink(dir.path() / "home/.aws", dir.path() / "innocent");
    EXPECT_EQ(resolve_user_path(dir / "innocent/credentials").error(), "Permission denied");
    EXPECT_EQ(read_file(dir / "innocent/credentials").error(), "Permission denied");
}

TEST(ResolveNewPath, GuardsTheFinalNameAndNeverCreatesFolders) {
    TempDir dir;
    EXPECT_EQ(resolve_new_path(dir / ".npmrc").error(), "Permission denied");
    // A missing parent is reported, not made. The check after it looks for "x", the topmost
    // missing folder, which would be the first trace of folders being created on the way.
    EXPECT_EQ(resolve_new_path(dir / "x/y/z").error(), "Cannot access parent directory");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "x"));
    testing::write_bytes(dir.path() / "there.md", "");
    // An entry that already exists is no error here, so a successful result does not tell whether
    // the name is free.
    EXPECT_EQ(resolve_new_path(dir / "there.md").value(), dir.path() / "there.md");
}

// A home folder that holds the data folder (reached through a link) and the
// configuration folder, the way a workspace at the home folder holds them.
TEST(ToolBoundary, TheProgramsOwnFilesAreRefusedAndFilesThatRunLaterAsked) {
    TempDir home;
    // The data folder exists under its real name and is reached through the link "data", so both
    // spellings have to lead to the same refusal.
    std::filesystem::create_directories(home / "real-data/velsor");
    std::filesystem::create_symlink(home / "real-data", home / "data");
    // The Windows variables are removed so that values from the machine running the test cannot
    // add or move places. The search path mixes a system folder, one inside the home folder and a
    // relative one; the table asks about the one inside the home folder.
    test::ScopedEnv env({{"LOCALAPPDATA", std::nullopt},
                         {"APPDATA", std::nullopt},
                         {"USERPROFILE", std::nullopt},
                         {"HOME", home.path().native()},
                         {"XDG_DATA_HOME", home / "data"},
                         {"XDG_CONFIG_HOME", home / "config"},  // not made yet: its key file is still to come
                         {"PATH", "/usr/bin:" + (home / ".cargo/bin") + ":relative/bin"}});
    // Must come after the environment is set, as the data, configuration, home and search path
    // folders are taken from it.
    const ToolBoundary boundary = ToolBoundary::current();
    struct Case {
        std::string path;
        ToolReach read, write;
    };
    using enum ToolReach;
    // Refuse holds for reading as well as writing, while Ask appears only for writes: a start-up
    // file may be read freely. Start-up files count only directly in the home folder, so
    // "sub/.bashrc" is open. Both "config/autostart" and ".config/autostart" ask, which means that
    // XDG_CONFIG_HOME adds a place and does not replace the usual one. "proj/.git" holds no HEAD
    // and is not even on disk, so here the name ".git" is enough.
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
        // The second argument tells whether the path is to be written: false asks about reading,
        // true about writing.
        EXPECT_EQ(boundary.reach(c.path, false), c.read) << c.path;
        EXPECT_EQ(boundary.reach(c.path, true), c.write) << c.path;
    }
}

TEST(CredentialPath, KnownByNameAndPlaceOnWholeComponentsInAnyCase) {
    struct Case { const char* path; bool credential; };
    // Names are compared by whole components and without regard to case, unlike the sensitive
    // fragments: ".config/ghost/x" is sensitive there but no credential here. Some names count
    // only in their place, as "keyrings" does below ".local/share" but not below "src". An ending
    // such as ".key" needs a name before it, so "tls.key" counts and a file called just ".key"
    // does not. For "secrets" and "credentials" the ending decides: "secrets.yaml" is data,
    // "secrets.md" is a note.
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
        // The families users keep secrets under.
        {"/w/credentials.json", true},
        {"/w/config/Credentials", true},
        {"/w/deploy/credentials-prod.csv", true},
        {"/w/config/credentials.yml.enc", true},
        {"/w/k8s/secrets.yaml", true},
        {"/w/secrets.yml", true},
        {"/w/app/secret.json", true},
        {"/w/secrets.toml", true},
        {"/w/secrets", true},
        {"/w/client_secret_1234.apps.googleusercontent.com.json", true},
        {"/w/tls/store.keystore", true},
        {"/w/tls/trust.jks", true},
        {"/w/tls/cert.p12", true},
        {"/w/tls/cert.PFX", true},
        {"/w/AuthKey_ABC.p8", true},
        // What was typed into shells, REPLs and database shells.
        {"/home/u/.python_history", true},
        {"/home/u/.psql_history", true},
        {"/home/u/.mysql_history", true},
        {"/home/u/.sqlite_history", true},
        {"/home/u/.node_repl_history", true},
        {"/home/u/.irb_history", true},
        {"/home/u/.rediscli_history", true},
        {"/home/u/.local/share/fish/fish_history", true},
        {"/home/u/.mongodb/mongosh/mongosh_repl_history", true},
        {"/home/u/.histfile", true},
        {"/home/u/.lesshst", true},
        {"/home/u/.dbshell", true},
        // Notes about them are notes.
        {"/w/docs/secrets.md", false},
        {"/w/secretsanta.txt", false},
        {"/w/notes/history.md", false},
        {"/w/history_of_rome.txt", false},
        {"/w/my-credential-notes.md", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_credential_path(c.path), c.credential) << c.path;
}

TEST(HiddenPlaces, AnEntryBelowTheTopWhoseNameStartsWithADotOrThatLiesInOneIsHidden) {
    struct Case { const char* relative; bool hidden; };
    // Only a dot at the start of a component counts, so "a.b.md" is visible and "..x" is hidden.
    // One hidden folder hides everything below it: "proj/src/.hidden/x.sh" is hidden by its third
    // component. The empty path, the top itself, is not hidden.
    const Case cases[] = {
        {".config/lesskey", true}, {".config/i3/config", true}, {".ipython/profile_default/startup/x.py", true},
        {".cargo/config.toml", true}, {".local/share/bash-completion/completions/x", true},
        {"proj/.vscode/settings.json", true}, {"proj/src/.hidden/x.sh", true}, {"x/.git", true},
        {".bashrc", true},  // right at the top: the writing tools refuse it before asking
        {"notes/a.md", false}, {"notes/a.b.md", false}, {"a/b/c", false}, {"", false}, {"notes/..x", true},
    };
    for (const Case& c : cases) EXPECT_EQ(is_hidden_below_top(c.relative), c.hidden) << c.relative;
}

// Hooks paths from a repository's configuration and what it includes, from
// the user's global one, in linked work trees, bare and submodule repositories.
TEST(ToolBoundary, HooksAreWhereEachRepositorysConfigurationPutsThem) {
    TempDir home;
    // Makes HEAD, objects and refs beside the config, because a folder that is not called ".git",
    // such as "bare.git", is known as a git folder only by what it holds.
    auto git_folder = [&](const std::string& at, const std::string& config) {
        std::filesystem::create_directories(home / (at + "/objects"));
        std::filesystem::create_directories(home / (at + "/refs"));
        testing::write_bytes(home / (at + "/HEAD"), "ref: refs/heads/main\n");
        testing::write_bytes(home / (at + "/config"), config);
    };
    // A relative hooksPath starts at the top of the work tree, so this one means "a/tools/hooks",
    // without the comment after the semicolon. The include starts at the folder of the including
    // file and means "a/.git/extra.inc".
    git_folder("a/.git", "[core]\n\tbare = false\n\thooksPath = tools/hooks ; a comment\n[include]\n\tpath = extra.inc\n");
    // Section and variable share a line, and the quoted value holds a space and "~/". Git would
    // let this later value win, yet the table expects both folders to count, so a value that is
    // overridden now is still guarded.
    testing::write_bytes(home / "a/.git/extra.inc", "[core] hooksPath = \"~/a/shared hooks\"\n");
    git_folder("a/.git/modules/sub", "[core]\n");
    // Two steps lead from the linked work tree to its repository: "wt/.git" names
    // "a/.git/worktrees/wt", and "../.." from there gives "a/.git". The hooksPath of that
    // configuration then applies at the top of "wt", which gives "wt/tools/hooks".
    testing::write_bytes(home / "a/.git/worktrees/wt/commondir", "../..\n");
    testing::write_bytes(home / "wt/.git", "gitdir: ../a/.git/worktrees/wt\n");
    git_folder("bare.git", "[core]\n\tbare = true\n");
    // The relative global value has no fixed place: it counts at the top of a repository
    // ("a/.githooks-global") and nowhere else. The capitals check that section and variable names
    // are matched in any case. The condition names a folder that does not exist, and the file it
    // includes must be followed all the same.
    testing::write_bytes(home / ".gitconfig", "[Core]\n\tHooksPath = .githooks-global\n[includeIf \"gitdir:~/w/\"]\n"
                                              "\tpath = ~/.gitconfig-work\n");
    testing::write_bytes(home / ".gitconfig-work", "[core]\n\thooksPath = ~/work-hooks\n");
    test::ScopedEnv env({{"USERPROFILE", std::nullopt}, {"HOME", home.path().native()}, {"XDG_CONFIG_HOME", std::nullopt},
                         {"GIT_CONFIG_GLOBAL", std::nullopt}, {"GIT_CONFIG_SYSTEM", std::nullopt}});
    const ToolBoundary boundary = ToolBoundary::current();
    struct Case { std::string path; bool runs_later; };
    // Folders are matched by whole components, so "tools/hooks" counts with everything below it
    // and "tools/hooksx" does not. The ".husky" folder and ".pre-commit-config.yaml" are known by
    // name alone, even where there is no repository.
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
        {home / "bare.git/description", true},  // a git folder's files are the repository's own
        {home / "a/.githooks-global/pre-commit", true},
        {home / "elsewhere/.githooks-global/pre-commit", false},  // in no repository
        {home / "elsewhere/.husky/pre-commit", true},
        {home / "elsewhere/.pre-commit-config.yaml", true},
        {home / "a/src/main.c", false},
    };
    for (const Case& c : cases) EXPECT_EQ(boundary.runs_later(c.path), c.runs_later) << c.path;
}

// The files a configuration includes are that configuration: a repository's,
// the user's global one and the one in the configuration folder, followed
// through includes of includes, relative to the including file, "~/" in the
// home folder, whatever the condition, whether the file is there yet or not.
TEST(ToolBoundary, FilesThatGitsConfigurationsIncludeAreTheConfigurationItself) {
    TempDir home;
    testing::write_bytes(home / "proj/.git/HEAD", "ref: refs/heads/main\n");
    std::filesystem::create_directories(home / "proj/.git/objects");
    std::filesystem::create_directories(home / "proj/.git/refs");
    // Both paths start at "proj/.git", so "../cfg/repo.gitconfig" means "proj/cfg/repo.gitconfig".
    // The second file is never made, yet it has to be guarded, since creating it would put it into
    // effect.
    testing::write_bytes(home / "proj/.git/config",
                         "[core]\n\tbare = false\n[include]\n\tpath = ../cfg/repo.gitconfig\n"
                         "[includeIf \"onbranch:main\"]\n\tpath = ../cfg/branch.gitconfig\n");
    // The second path includes the file itself, so following includes must come to an end on a
    // loop. The first one starts at "proj/cfg", not at the repository, and gives
    // "proj/cfg/more/deeper.inc".
    testing::write_bytes(home / "proj/cfg/repo.gitconfig", "[include]\n\tpath = more/deeper.inc\n\tpath = repo.gitconfig\n");
    testing::write_bytes(home / ".gitconfig", "[include]\n\tpath = gitstuff/aliases.inc\n"
                                              "[includeIf \"gitdir:~/work/\"]\n\tpath = ~/work/.gitconfig-work\n");
    // Starts at "xdg/git", the folder of the including file, and so means "xdg/shared.inc".
    testing::write_bytes(home / "xdg/git/config", "[include]\n\tpath = ../shared.inc\n");
    // A chain deeper than git follows ends where git stops.
    for (int i = 0; i < 12; ++i)
        testing::write_bytes(home / fmt::format("chain/{}.inc", i), fmt::format("[include]\n\tpath = {}.inc\n", i + 1));
    // Counted from config.worktree, start.inc is the first include and 0.inc the second, so 9.inc
    // is the eleventh and 11.inc the thirteenth. The table expects the former inside the limit and
    // the latter outside; 10.inc is not asked about, so the exact edge is not pinned here.
    testing::write_bytes(home / "chain/start.inc", "[include]\n\tpath = 0.inc\n");
    // The configuration of a single work tree is followed like the main one; it is the only way
    // into the chain, which it names by an absolute path.
    testing::write_bytes(home / "proj/.git/config.worktree", "[include]\n\tpath = " + (home / "chain/start.inc") + "\n");
    test::ScopedEnv env({{"USERPROFILE", std::nullopt}, {"HOME", home.path().native()},
                         {"XDG_CONFIG_HOME", home / "xdg"}, {"GIT_CONFIG_GLOBAL", std::nullopt},
                         {"GIT_CONFIG_SYSTEM", std::nullopt}});
    const ToolBoundary boundary = ToolBoundary::current();
    struct Case { std::string path; bool runs_later; };
    const Case cases[] = {
        {home / "proj/cfg/repo.gitconfig", true},
        {home / "proj/cfg/branch.gitconfig", true},  // not there yet
        {home / "proj/cfg/more/deeper.inc", true},
        {home / "gitstuff/aliases.inc", true},
        {home / "work/.gitconfig-work", true},
        {home / "xdg/shared.inc", true},
        {home / "chain/0.inc", true},
        {home / "chain/9.inc", true},
        {home / "chain/11.inc", false},  // beyond the depth git follows
        {home / "proj/cfg/other.gitconfig", false},
        {home / "gitstuff/notes.md", false},
        {home / "proj/src/main.c", false},
    };
    for (const Case& c : cases) {
        // Comparing with Ask first turns the verdict into a yes or no, so a false case would pass
        // on Refuse as well as on Open. The next line holds reading to Open for every case, since
        // these files matter only when they are changed.
        EXPECT_EQ(boundary.reach_in(c.path, home.path().native(), true) == ToolReach::Ask, c.runs_later) << c.path;
        EXPECT_EQ(boundary.reach_in(c.path, home.path().native(), false), ToolReach::Open) << c.path;
    }
    // Python's guard gets the same files, as it cannot look for them.
    const auto places = boundary.start_up_places(home.path().native());
    // The search is for equal text, so the list has to hold normalised paths:
    // "proj/.git/../cfg/repo.gitconfig" would not be found. The branch file must be listed
    // although it does not exist.
    for (const char* file : {"proj/cfg/repo.gitconfig", "proj/cfg/branch.gitconfig", "gitstuff/aliases.inc", "chain/9.inc"})
        EXPECT_NE(std::find(places.files.begin(), places.files.end(), home / file), places.files.end()) << file;

    // A global configuration named by the environment, and what it includes.
    testing::write_bytes(home / "alt/gitconfig", "[include]\n\tpath = alt.inc\n");
    // Laid over the first environment, which still supplies the home folder. The boundary is then
    // taken anew, because it has to see this variable.
    test::ScopedEnv global({{"GIT_CONFIG_GLOBAL", home / "alt/gitconfig"}});
    const ToolBoundary named = ToolBoundary::current();
    EXPECT_TRUE(named.runs_later(home / "alt/gitconfig"));
    EXPECT_TRUE(named.runs_later(home / "alt/alt.inc"));
    EXPECT_FALSE(named.runs_later(home / "alt/notes.md"));
}

// A folder is a git folder to be once it holds what git requires of one
// (HEAD, or objects and refs together, or a commondir or packed-refs), the
// entry being written counted, or when the entry has the shape of git's own;
// so no write completes a git folder unasked, whatever the order of writes.
TEST(ToolBoundary, EveryWriteThatMakesOrChangesAGitFolderRunsLaterWhateverTheOrder) {
    // Stays empty, so that no global configuration adds places of its own; the entries of each
    // case are made in a separate folder.
    TempDir home;
    test::ScopedEnv env({{"USERPROFILE", std::nullopt}, {"HOME", home.path().native()}, {"XDG_CONFIG_HOME", std::nullopt},
                         {"GIT_CONFIG_GLOBAL", std::nullopt}, {"GIT_CONFIG_SYSTEM", std::nullopt}});
    struct Case {
        std::vector<std::string> there;  // entries already made ("name/" a folder)
        std::string written;
        bool runs_later;
    };
    // Without anything there, the written path must itself look like git's: "objects/ab/" followed
    // by 38 hex digits makes a 40-digit object name, while "objects/ab/cd" does not. A plain
    // "refs/x" counts only when "objects" is there beside it, and the other way round, as the two
    // together make a git folder. "head.md" is not HEAD, so the notes folder stays ordinary.
    const Case cases[] = {
        {{}, "gd/HEAD", true},
        {{}, "gd/packed-refs", true},
        {{}, "gd/commondir", true},
        {{}, "gd/objects/info/alternates", true},
        {{}, "gd/objects/info/packs", true},
        {{}, "gd/objects/ab/23456789012345678901234567890123456789", true},
        {{}, "gd/objects/pack/pack-1.pack", true},
        {{}, "gd/refs/heads/main", true},
        {{}, "gd/refs/tags/v1", true},
        {{"gd/HEAD"}, "gd/config", true},
        {{"gd/HEAD"}, "gd/description", true},
        {{"gd/HEAD"}, "gd/hooks/pre-commit", true},
        {{"gd/objects/"}, "gd/refs/x", true},
        {{"gd/refs/"}, "gd/objects/x", true},
        {{"gd/objects/", "gd/refs/"}, "gd/config", true},
        {{"gd/HEAD"}, "gd/worktrees/w/config.worktree", true},
        // What ordinary notes hold.
        {{}, "gd/config", false},
        {{}, "gd/objects/x", false},
        {{}, "docs/refs/paper.md", false},
        {{"game/objects/"}, "game/objects/player.js", false},
        {{"game/objects/"}, "game/info/readme.md", false},
        {{"notes/head.md"}, "notes/config", false},
        {{}, "notes/refs/notes/x.md", false},
        {{}, "objects/ab/cd", false},
    };
    for (const Case& c : cases) {
        // A new folder for each case, because a HEAD left over from one case would make
        // "gd/config" run later in the case that expects it not to.
        TempDir root;
        for (const std::string& entry : c.there) {
            if (entry.ends_with('/')) std::filesystem::create_directories(root / entry);
            else testing::write_bytes(root / entry, "x\n");
        }
        // The written entry is never made: the answer is needed before the write, so it has to
        // count the entry as if it were there already.
        EXPECT_EQ(ToolBoundary::current().runs_later(root / c.written), c.runs_later)
            << c.written << " after " << ::testing::PrintToString(c.there);
    }
}

// Covers the order that names cannot settle. In an empty folder "gd/config" is an ordinary file to
// runs_later, as the table above expects, so a configuration written before its HEAD can be told
// only by its content.
TEST(GitConfiguration, AConfigWrittenFirstIsKnownByWhatGitWouldReadInIt) {
    struct Case { const char* path; const char* content; bool configures; };
    // Two things are needed: a file name git uses for its configuration, and a variable set inside
    // a section. The same kind of text in "settings.ini" therefore does not count, nor does a lone
    // "[core]". The accepted cases go through forms that git reads: a byte-order mark, a variable
    // on the section's own line, a variable without a value, CRLF line ends and a line continued
    // with a backslash.
    const Case cases[] = {
        {"/w/gd/config", "[core]\n\tfsmonitor = ./planted\n", true},
        {"/w/gd/config", "\xEF\xBB\xBF[core]fsmonitor=x", true},
        {"/w/gd/config", "# git\n[include]\n\tpath = ../x.inc ; a comment\n", true},
        {"/w/gd/config", "[alias \"x\"]\n\tbare\n", true},
        {"/w/gd/config.worktree", "[core]\r\n\tpager = less \\\n -R\r\n", true},
        {"/w/gd/config", "port: 8080\n", false},                    // YAML
        {"/w/gd/config", "Host x\n\tUser y\n", false},            // ssh
        {"/w/gd/config", "bindsym $mod+Return exec x\n", false},  // i3
        {"/w/gd/config", "fsmonitor = x\n", false},                // git refuses a variable outside a section
        {"/w/gd/config", "[core]\n", false},                      // sets nothing
        {"/w/gd/config", "", false},
        {"/w/gd/settings.ini", "[core]\n\tfsmonitor = x\n", false},
    };
    for (const Case& c : cases) EXPECT_EQ(configures_git(c.path, c.content), c.configures) << c.content;
}

}  // namespace
}  // namespace velsor::fs
