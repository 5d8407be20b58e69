// The Git commands through the real program in --serve mode.

#include "git_fixture.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <future>

#include <utime.h>
#include <thread>

using namespace velsor::test;
using nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

class GitServe : public GitTest {
protected:
    void start(std::map<std::string, std::optional<std::string>> env = {}) {
        env.try_emplace("LOCALAPPDATA", data.path());
        env.try_emplace("HOME", home.path());
        env.try_emplace("USERPROFILE", std::nullopt);
        env.try_emplace("GIT_CONFIG_NOSYSTEM", "1");
        env.try_emplace("GIT_CONFIG_GLOBAL", home.path() + "/.gitconfig");
        server = std::make_unique<ServeInstance>(VELSOR_BINARY, std::vector<std::string>{}, std::move(env), work.path());
        ASSERT_TRUE(server->started()) << server->process().stderr_text();
    }
    TempDir data;
    std::unique_ptr<ServeInstance> server;
};

TEST_F(GitServe, RecordsAnswerWithTheirKeysInOrder) {
    start();
    const json cwd = {{"cwd", work.path()}};
    EXPECT_EQ(server->call("git_status", cwd).body, R"({"is_repo":false,"branch":"","files":[]})");
    make_repo_with_commit();
    write_file(fs::path(work.path()) / "new.md", "n\n");
    git("remote add origin /srv/a.git");

    EXPECT_EQ(server->call("git_status", cwd).body,
              R"({"is_repo":true,"branch":"main","files":[{"path":"new.md","status":"?","staged":false}]})");
    EXPECT_EQ(server->call("git_stage", {{"cwd", work.path()}, {"files", {"new.md"}}}).body, "null");
    EXPECT_EQ(server->call("git_remote_list", cwd).body, R"([{"name":"origin","url":"/srv/a.git"}])");
    auto log = server->call("git_log", {{"cwd", work.path()}, {"count", 5}});
    EXPECT_TRUE(log.body.starts_with(R"([{"hash":")")) << log.body;
    EXPECT_NE(log.body.find(R"(","message":"base","author":"Test User","date":")"), std::string::npos) << log.body;
    auto refused = server->call("git_push", {{"cwd", work.path()}, {"remote", "--receive-pack=x"}});
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.json(), "Invalid remote name: --receive-pack=x");
}

TEST_F(GitServe, SshKeyComesFromTheHomeFolder) {
    start();
    auto key = server->call("setup_ssh_key", {{"email", "dev@example.com"}});
    ASSERT_EQ(key.status, 200) << key.body;
    EXPECT_EQ(key.json(), json(read_whole_file(fs::path(home.path()) / ".ssh" / "id_ed25519.pub")));
}

// A home where git knows no name and no e-mail address: the commit fails with
// words that say what to set, the message is not lost on the way (git did not
// run the commit), and once the identity is set the same commit goes through.
TEST_F(GitServe, ACommitWithoutIdentitySaysWhatToSet) {
    TempDir fresh;
    // Without this git may guess an address from the host name, as it does on
    // machines with a domain; this one must not be able to guess.
    write_file(fs::path(fresh.path()) / ".gitconfig", "[user]\n\tuseConfigOnly = true\n");
    make_repo_with_commit();
    write_file(fs::path(work.path()) / "note.md", "n\n");
    git("add note.md");
    start({{"HOME", fresh.path()},
           {"GIT_CONFIG_GLOBAL", fresh.path() + "/.gitconfig"},
           {"EMAIL", std::nullopt},
           {"GIT_AUTHOR_NAME", std::nullopt},
           {"GIT_AUTHOR_EMAIL", std::nullopt},
           {"GIT_COMMITTER_NAME", std::nullopt},
           {"GIT_COMMITTER_EMAIL", std::nullopt}});
    const json commit = {{"cwd", work.path()}, {"message", "add the note"}};

    auto refused = server->call("git_commit", commit);
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.json(),
              "Commit failed: your name and e-mail address for commits are not set. Set them in a terminal with "
              "git config --global user.name \"Your Name\" and git config --global user.email \"you@example.com\", "
              "then commit again.");

    auto set = server->call("git_config_user", {{"cwd", work.path()}, {"username", "Ann"}, {"email", "ann@example.com"}});
    ASSERT_EQ(set.status, 200) << set.body;
    auto committed = server->call("git_commit", commit);
    ASSERT_EQ(committed.status, 200) << committed.body;
    EXPECT_EQ(git("log -1 --format=%an/%s"), "Ann/add the note\n");

    auto nothing = server->call("git_commit", commit);
    EXPECT_EQ(nothing.status, 400);
    EXPECT_NE(nothing.json().get<std::string>().find("nothing to commit, working tree clean"), std::string::npos)
        << nothing.body << ": git says so on standard output only";
}

// A pull that fetches and then stops at a conflict: git tells of the conflict
// on standard output, and that is what the error text leads with.
TEST_F(GitServe, AConflictingPullSaysWhichFileConflicts) {
    TempDir remotes;
    const std::string bare = remotes.path() + "/shared.git";
    git("init -q --bare " + shell_quote(bare), remotes.path());
    make_repo_with_commit();
    git("remote add origin " + shell_quote(bare) + " && git push -q -u origin main");
    const std::string other = remotes.path() + "/other";
    git("clone -q " + shell_quote(bare) + " other", remotes.path());
    write_file(fs::path(other) / "base.md", "theirs\n");
    git("commit -qam theirs && git push -q", other);
    write_file(fs::path(work.path()) / "base.md", "ours\n");
    git("commit -qam ours && git config pull.rebase false");
    start();

    auto pulled = server->call("git_pull", {{"cwd", work.path()}, {"remote", "origin"}});
    EXPECT_EQ(pulled.status, 400);
    const std::string error = pulled.json();
    EXPECT_TRUE(error.starts_with("Auto-merging base.md\nCONFLICT (content): Merge conflict in base.md\n"
                                  "Automatic merge failed; fix conflicts and then commit the result."))
        << error;
    EXPECT_NE(error.find("\nFrom "), std::string::npos) << error << ": the fetch summary follows";
}

// A loopback HTTP remote that answers every request by asking for a password.
class AskingRemote {
public:
    explicit AskingRemote(const std::string& folder) {
        const std::string port_file = folder + "/port";
        write_file(fs::path(folder) / "server.py", kScript);
        m_server = std::make_unique<ChildProcess>("/usr/bin/python3", std::vector<std::string>{folder + "/server.py", port_file},
                                                  std::map<std::string, std::optional<std::string>>{});
        for (int i = 0; i < 100 && m_port.empty(); ++i) {
            std::this_thread::sleep_for(50ms);
            m_port = read_whole_file(port_file);
        }
    }
    ~AskingRemote() { m_server->terminate(); }
    bool started() const { return !m_port.empty(); }
    std::string url() const { return "http://127.0.0.1:" + m_port + "/repo.git"; }

private:
    static constexpr const char* kScript =
        "import http.server, sys\n"
        "class H(http.server.BaseHTTPRequestHandler):\n"
        "    def do_GET(self):\n"
        "        self.send_response(401)\n"
        "        self.send_header('WWW-Authenticate', 'Basic realm=\"r\"')\n"
        "        self.send_header('Content-Length', '0')\n"
        "        self.end_headers()\n"
        "    do_POST = do_GET\n"
        "    def log_message(self, *a): pass\n"
        "s = http.server.HTTPServer(('127.0.0.1', 0), H)\n"
        "open(sys.argv[1], 'w').write(str(s.server_port))\n"
        "s.serve_forever()\n";
    std::unique_ptr<ChildProcess> m_server;
    std::string m_port;
};

// The same remote with no way to ask (no terminal, no prompt helper): what to
// do is said, with git's own words after it.
TEST_F(GitServe, ARemoteThatNeedsCredentialsSaysHowToGiveThem) {
    TempDir tools;
    AskingRemote remote(tools.path());
    ASSERT_TRUE(remote.started()) << "the loopback remote did not start";
    make_repo_with_commit();
    git("remote add origin " + remote.url());
    start({{"GIT_ASKPASS", std::nullopt}, {"SSH_ASKPASS", std::nullopt}});
    for (const char* command : {"git_pull", "git_push"}) {
        auto reply = server->call(command, {{"cwd", work.path()}, {"remote", "origin"}});
        EXPECT_EQ(reply.status, 400);
        const std::string error = reply.json();
        EXPECT_TRUE(error.starts_with("The remote origin asks for a user name and password")) << error;
        EXPECT_NE(error.find("credential.helper"), std::string::npos) << error;
        EXPECT_NE(error.find("\nGit said: "), std::string::npos) << error;
    }
}

// A remote that asks for credentials, and a prompt helper that never answers:
// the pull ends at its time-out with the helper killed, and file commands are
// answered all the while.
TEST_F(GitServe, AHangingCredentialPromptTimesOutAndLeavesNothingRunning) {
    TempDir tools;
    const std::string group_file = tools.path() + "/askpass-group";
    AskingRemote remote(tools.path());
    ASSERT_TRUE(remote.started()) << "the loopback remote did not start";
    write_file(fs::path(tools.path()) / "askpass",
               "#!/bin/sh\nps -o pgid= $$ | tr -d ' ' > " + group_file + "\nexec /bin/sleep 600\n");
    fs::permissions(fs::path(tools.path()) / "askpass", fs::perms::owner_all);

    make_repo_with_commit();
    git("remote add origin " + remote.url());
    start({{"GIT_ASKPASS", tools.path() + "/askpass"}});

    const auto started = std::chrono::steady_clock::now();
    auto pulled = std::async(std::launch::async, [&] {
        return server->call("git_pull", {{"cwd", work.path()}, {"remote", "origin"}});
    });
    pid_t group = 0;
    for (int i = 0; i < 200 && group == 0; ++i) {
        std::this_thread::sleep_for(50ms);
        std::ifstream(group_file) >> group;
    }
    ASSERT_GT(group, 0) << "git never asked for credentials";
    for (int i = 0; i < 3; ++i) {
        auto asked = std::chrono::steady_clock::now();
        auto listing = server->call("list_directory", {{"path", work.path()}});
        EXPECT_EQ(listing.status, 200) << listing.body;
        EXPECT_LT(std::chrono::steady_clock::now() - asked, 2s) << "file commands wait for git";
        std::this_thread::sleep_for(5s);
    }

    auto reply = pulled.get();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 61s);
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(reply.json(), "Git operation timed out after 60s");
    EXPECT_FALSE(group_alive(group)) << "the prompt helper outlived its git";
}


// A downloaded repository naming programs of its own: looking at it (status,
// log, remotes) starts none of them; staging, which the user asks for, runs
// git as the user's own git would.
TEST_F(GitServe, ARepositorysOwnProgramsNeverRunOnARead) {
    make_repo_with_commit();
    const fs::path marks = fs::path(home.path()) / "marks";
    fs::create_directories(marks);
    // A submodule, and one inside it, each to name a filter of its own in its
    // own configuration (under .git/modules), which git's status would read if
    // it looked into their work trees.
    TempDir upstream;
    const fs::path deep_origin = fs::path(upstream.path()) / "deep", sub_origin = fs::path(upstream.path()) / "sub";
    for (const auto& origin : {deep_origin, sub_origin}) {
        fs::create_directories(origin);
        git("init -q", origin);
        write_file(origin / ".gitattributes", "*.md filter=" + origin.filename().string() + "\n");
        write_file(origin / "a.md", "a\n");
        if (origin == sub_origin) git("-c protocol.file.allow=always submodule -q add " + deep_origin.string() + " deep", origin);
        git("add . && git commit -qm " + origin.filename().string(), origin);
    }
    git("-c protocol.file.allow=always submodule -q add " + sub_origin.string() + " libs/sub");
    git("-c protocol.file.allow=always submodule -q update --init --recursive");
    git("commit -qm submodules");
    struct Program {
        const char* key;    // set in .git/config
        const char* mark;   // the file its program leaves behind
    };
    const Program programs[] = {
        {"filter.evil.clean", "clean"},
        {"filter.evil.smudge", "smudge"},
        {"filter.odd.name.clean", "dotted-clean"},
        {"core.fsmonitor", "fsmonitor"},
    };
    for (const auto& p : programs) {
        git(fmt::format("config {} {}", p.key,
                        shell_quote(fmt::format("touch {}; cat", (marks / p.mark).string()))));
    }
    git("config filter.evil.required true");
    write_file(fs::path(work.path()) / ".gitattributes", "*.md filter=evil\n*.txt filter=odd.name\n");
    // Same size, other time: only hashing the file (through the filter) tells.
    write_file(fs::path(work.path()) / "base.md", "bass\n");
    struct utimbuf past{1000000000, 1000000000};
    ::utime((fs::path(work.path()) / "base.md").c_str(), &past);
    write_file(fs::path(work.path()) / "notes.txt", "n\n");
    git("remote add origin /srv/a.git");

    for (const auto& [folder, name] : {std::pair{"libs/sub", "sub"}, {"libs/sub/deep", "deep"}}) {
        const fs::path in = fs::path(work.path()) / folder;
        git(fmt::format("config filter.{}.clean {}", name, shell_quote(fmt::format("touch {}; cat", (marks / name).string()))), in);
        write_file(in / "a.md", "b\n");
        ::utime((in / "a.md").c_str(), &past);
    }
    start();

    const json cwd = {{"cwd", work.path()}};
    auto status = server->call("git_status", cwd);
    EXPECT_EQ(status.status, 200) << status.body;
    EXPECT_NE(status.body.find(R"({"path":"base.md","status":"M","staged":false})"), std::string::npos) << status.body;
    // Changed files inside a submodule, and inside the one it holds, are told
    // of; their own filters, which git would run to read them, stay off.
    EXPECT_NE(status.body.find(R"({"path":"libs/sub","status":"M","staged":false,"submodule":".M."})"), std::string::npos)
        << status.body;
    for (const char* name : {"sub", "deep"}) EXPECT_FALSE(fs::exists(marks / name)) << "submodule filter " << name << " ran on a read";
    EXPECT_EQ(server->call("git_log", {{"cwd", work.path()}, {"count", 5}}).status, 200);
    EXPECT_EQ(server->call("git_remote_list", cwd).status, 200);
    for (const auto& p : programs) EXPECT_FALSE(fs::exists(marks / p.mark)) << p.key << " ran on a read";

    EXPECT_EQ(server->call("git_stage", {{"cwd", work.path()}, {"files", {"base.md", "notes.txt"}}}).body, "null");
    EXPECT_TRUE(fs::exists(marks / "clean"));
    EXPECT_TRUE(fs::exists(marks / "dotted-clean"));
}

// A repository in `work` whose folder "sub" is a submodule of two commits,
// its second checked out, beside "base.md".
class GitSubmoduleServe : public GitServe {
protected:
    void SetUp() override {
        make_repo_with_commit();
        const fs::path origin = fs::path(upstream.path()) / "sub";
        fs::create_directories(origin);
        git("init -q", origin.string());
        write_file(origin / "a.md", "a\n");
        git("add a.md && git commit -qm one", origin.string());
        write_file(origin / "b.md", "b\n");
        git("add b.md && git commit -qm two", origin.string());
        git("-c protocol.file.allow=always submodule -q add " + shell_quote(origin.string()) + " sub");
        git("commit -qm 'add sub'");
        start();
    }
    json files(const std::string& cwd = {}) {
        auto reply = server->call("git_status", {{"cwd", cwd.empty() ? work.path() : cwd}});
        EXPECT_EQ(reply.status, 200) << reply.body;
        return reply.json()["files"];
    }
    TempDir upstream;
};

// The popup lists a submodule as git's status finds it: changes inside it,
// and untracked files, as such; a commit other than the recorded one as the
// change it stages. Staging records a moved commit, and nothing for changes
// inside, which stay listed.
TEST_F(GitSubmoduleServe, ASubmoduleIsListedWithWhatChangedInIt) {
    const json inside = {{"path", "sub"}, {"status", "M"}, {"staged", false}, {"submodule", ".M."}};
    const json beside = {{"path", "base.md"}, {"status", "M"}, {"staged", false}};
    struct Case {
        const char* name;
        const char* change;  // a shell command in the repository
        json listed;
        const char* staged;  // what the index records against HEAD once "sub" is staged
        json listed_after;
    } cases[] = {
        {"clean", ":", json::array(), "", json::array()},
        {"changes inside", "echo more >> sub/a.md", {inside}, "", {inside}},
        {"untracked inside", "echo u > sub/u.md",
         {{{"path", "sub"}, {"status", "M"}, {"staged", false}, {"submodule", "..U"}}}, "",
         {{{"path", "sub"}, {"status", "M"}, {"staged", false}, {"submodule", "..U"}}}},
        {"both inside", "echo more >> sub/a.md && echo u > sub/u.md",
         {{{"path", "sub"}, {"status", "M"}, {"staged", false}, {"submodule", ".MU"}}}, "",
         {{{"path", "sub"}, {"status", "M"}, {"staged", false}, {"submodule", ".MU"}}}},
        {"moved commit", "git -C sub checkout -q HEAD~1",
         {{{"path", "sub"}, {"status", "M"}, {"staged", false}, {"submodule", "C.."}}}, "sub\n",
         {{{"path", "sub"}, {"status", "M"}, {"staged", true}}}},
        {"moved commit and changes inside", "git -C sub checkout -q HEAD~1 && echo more >> sub/a.md",
         {{{"path", "sub"}, {"status", "M"}, {"staged", false}, {"submodule", "CM."}}}, "sub\n",
         {{{"path", "sub"}, {"status", "M"}, {"staged", true}}, inside}},
        {"a file beside changes inside", "echo more >> base.md && echo more >> sub/a.md", {beside, inside}, "",
         {beside, inside}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sh(work.path(), c.change);
        EXPECT_EQ(files(), c.listed);
        EXPECT_EQ(server->call("git_stage", {{"cwd", work.path()}, {"files", {"sub"}}}).body, "null");
        EXPECT_EQ(git("diff --cached --name-only"), c.staged);
        EXPECT_EQ(files(), c.listed_after);
        git("reset -q && git checkout -q -- base.md && git -C sub checkout -q -f main && git -C sub clean -qfd");
    }
    // Names are the repository top's, whatever folder of it the workspace is.
    fs::create_directories(fs::path(work.path()) / "docs");
    sh(work.path(), "echo more >> sub/a.md");
    EXPECT_EQ(files(work.path() + "/docs"), json::array({inside}));
}

// Where git cannot look into a submodule, or is told not to, the status is
// still listed, as git gives it without that look.
TEST_F(GitSubmoduleServe, ASubmoduleGitCannotLookIntoLeavesTheStatusListed) {
    const json beside = {{"path", "base.md"}, {"status", "M"}, {"staged", false}};
    write_file(fs::path(work.path()) / "base.md", "more\n");
    write_file(fs::path(work.path()) / "sub" / "a.md", "changed\n");

    git("config -f .gitmodules submodule.sub.ignore dirty");  // the user's own choice, as git honours it
    EXPECT_EQ(files(), json::array({{{"path", ".gitmodules"}, {"status", "M"}, {"staged", false}}, beside}));
    git("checkout -q -- .gitmodules");

    const fs::path link = fs::path(work.path()) / "sub" / ".git";
    const std::string points = read_whole_file(link);
    write_file(link, "gitdir: /nowhere\n");  // a broken submodule: git's own status stops at it
    EXPECT_EQ(files(), json::array({beside}));
    write_file(link, points);

    // A work tree without .gitmodules is taken to hold no submodule worth
    // listing its whole index for: git does not look into it.
    fs::rename(fs::path(work.path()) / ".gitmodules", fs::path(upstream.path()) / "gitmodules");
    EXPECT_EQ(files(), json::array({{{"path", ".gitmodules"}, {"status", "D"}, {"staged", false}}, beside}));
    fs::rename(fs::path(upstream.path()) / "gitmodules", fs::path(work.path()) / ".gitmodules");
    EXPECT_EQ(files(), json::array({beside, {{"path", "sub"}, {"status", "M"}, {"staged", false}, {"submodule", ".M."}}}));

    git("submodule -q deinit -f sub");  // not checked out: nothing in it to tell of
    EXPECT_EQ(files(), json::array({beside}));
}

// git takes its arguments as C strings: a text holding a NUL would reach it cut
// short, and git would act on, or store, what is left and report success. Such
// texts, and empty or blank ones git would store, are refused, and nothing changes.
TEST_F(GitServe, NulOrEmptyTextsAreRefusedAndNothingChanges) {
    using namespace std::string_literals;
    make_repo_with_commit();
    git("remote add up /srv/up.git");
    // What the cut-short names would stage, unstage and commit.
    write_file(fs::path(work.path()) / "a", "a\n");
    write_file(fs::path(work.path()) / "b", "b\n");
    git("add a");
    start();
    const fs::path key = fs::path(home.path()) / ".ssh" / "id_ed25519";
    auto state = [&] {
        return read_whole_file(fs::path(work.path()) / ".git" / "config") + sh(work.path(), "git rev-parse HEAD") +
               sh(work.path(), "git ls-files --stage") + (fs::exists(key) ? "key" : "");
    };
    const std::string nul_folder = work.path() + "\0/elsewhere"s;
    struct Case {
        const char* command;
        json args;
        const char* error;
    };
    const Case cases[] = {
        {"git_remote_add", {{"cwd", work.path()}, {"name", "or\0igin"s}, {"url", "/srv/a.git"}},
         "Invalid remote name: it contains a NUL character"},
        {"git_remote_add", {{"cwd", work.path()}, {"name", ""}, {"url", "/srv/a.git"}}, "Invalid remote name: it is empty"},
        {"git_remote_add", {{"cwd", work.path()}, {"name", "origin"}, {"url", "/srv/a\0.git"s}},
         "Invalid remote URL: it contains a NUL character"},
        {"git_remote_add", {{"cwd", work.path()}, {"name", "origin"}, {"url", ""}}, "Invalid remote URL: it is empty"},
        {"git_remote_add", {{"cwd", work.path()}, {"name", "origin"}, {"url", " "}},
         "Invalid remote URL: it holds only white space"},
        {"git_remote_add", {{"cwd", work.path()}, {"name", " \t"}, {"url", "/srv/a.git"}},
         "Invalid remote name: it holds only white space"},
        {"git_config_user", {{"cwd", work.path()}, {"username", " "}, {"email", "ann@example.com"}},
         "Invalid user name: it holds only white space"},
        {"git_config_user", {{"cwd", work.path()}, {"username", "\u3000"}, {"email", "ann@example.com"}},
         "Invalid user name: it holds only white space"},
        {"git_config_user", {{"cwd", work.path()}, {"username", "Ann"}, {"email", "\t\n"}},
         "Invalid e-mail address: it holds only white space"},
        {"git_push", {{"cwd", work.path()}, {"remote", " "}}, "Invalid remote name: it holds only white space"},
        {"git_pull", {{"cwd", work.path()}, {"remote", "\t"}}, "Invalid remote name: it holds only white space"},
        {"git_config_user", {{"cwd", work.path()}, {"username", "Ann\0Other"s}, {"email", "ann@example.com"}},
         "Invalid user name: it contains a NUL character"},
        {"git_config_user", {{"cwd", work.path()}, {"username", ""}, {"email", "ann@example.com"}},
         "Invalid user name: it is empty"},
        {"git_config_user", {{"cwd", work.path()}, {"username", "Ann"}, {"email", "ann@\0example.com"s}},
         "Invalid e-mail address: it contains a NUL character"},
        {"git_config_user", {{"cwd", work.path()}, {"username", "Ann"}, {"email", ""}},
         "Invalid e-mail address: it is empty"},
        {"git_commit", {{"cwd", work.path()}, {"message", "fix\0 and more"s}},
         "Invalid commit message: it contains a NUL character"},
        {"git_stage", {{"cwd", work.path()}, {"files", {"b\0.md"s}}}, "Invalid path: it contains a NUL character"},
        {"git_stage", {{"cwd", work.path()}, {"files", {"\"b\\000.md\""}}}, "Invalid path: it contains a NUL character"},
        {"git_stage", {{"cwd", work.path()}, {"files", {"b", ""}}}, "Invalid path: it is empty"},
        {"git_unstage", {{"cwd", work.path()}, {"files", {"a\0.md"s}}}, "Invalid path: it contains a NUL character"},
        {"git_stage", {{"cwd", nul_folder}, {"files", {"b"}}}, "Invalid folder: it contains a NUL character"},
        {"git_status", {{"cwd", nul_folder}}, "Invalid folder: it contains a NUL character"},
        {"git_push", {{"cwd", work.path()}, {"remote", "up\0x"s}}, "Invalid remote name: it contains a NUL character"},
        {"setup_ssh_key", {{"email", "dev@\0example.com"s}}, "Invalid e-mail address: it contains a NUL character"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command + (" " + c.args.dump()));
        const std::string before = state();
        auto reply = server->call(c.command, c.args);
        EXPECT_EQ(reply.status, 400) << reply.body;
        EXPECT_EQ(reply.json(), c.error) << reply.body;
        EXPECT_EQ(state(), before);
    }
}

// The panel shows each name and value as git has it: no quotes added around
// a name git would quote, a URL whole whatever blanks it holds; every listed
// path stages as it is listed.
TEST_F(GitServe, NamesAndUrlsAreShownAsGitHasThem) {
    make_repo_with_commit();
    const fs::path top(work.path());
    write_file(top / "old name.md", "old\n");
    git("add 'old name.md'");
    git("commit -q -m old");
    git("mv 'old name.md' 'new name.md'");
    const std::vector<std::string> untracked = {"nl name.md", " lead.md", "a -> b.md", "\"q\"", "tab\there.md"};
    for (const auto& name : untracked) write_file(top / name, "x\n");
    git("remote add mine '/home/u/My Repos/x.git'");
    git("remote add web 'https://example.com/a b/x.git'");
    git("config remote.web.partialclonefilter blob:none");
    start();

    auto listed = server->call("git_status", {{"cwd", work.path()}});
    ASSERT_EQ(listed.status, 200) << listed.body;
    const json files = listed.json()["files"];
    std::vector<std::string> shown;
    for (const auto& f : files) shown.push_back(f["status"].get<std::string>() + " " + f["path"].get<std::string>());
    std::ranges::sort(shown);
    std::vector<std::string> expected = {"? \"\\\"q\\\"\"", "?  lead.md", "? a -> b.md", "? nl name.md", "? tab\there.md",
                                         "R old name.md -> new name.md"};
    std::ranges::sort(expected);
    EXPECT_EQ(shown, expected) << listed.body;

    for (const auto& f : files) {
        if (f["status"] != "?") continue;
        auto staged = server->call("git_stage", {{"cwd", work.path()}, {"files", {f["path"]}}});
        EXPECT_EQ(staged.body, "null") << f["path"];
    }
    EXPECT_EQ(sh(work.path(), "git status --porcelain=v1 -z | tr '\\0' '\\n' | grep -c '^A '"), "5\n");

    EXPECT_EQ(server->call("git_remote_list", {{"cwd", work.path()}}).body,
              R"([{"name":"mine","url":"/home/u/My Repos/x.git"},{"name":"web","url":"https://example.com/a b/x.git"}])");
}

}  // namespace

// The message reaches git whole whatever its size (past the system's bound
// for one argument, 128 KiB) or its first characters, as typed.
TEST_F(GitServe, ACommitMessageOfAnySizeIsCommittedAsTyped) {
    start();
    make_repo_with_commit();
    const std::string long_body(200 * 1024, 'x');
    const std::string messages[] = {"Summary\n\n" + long_body, "# not a comment\n\nbody -m --amend", "二行\n目"};
    for (size_t i = 0; i < std::size(messages); ++i) {
        write_file(fs::path(work.path()) / ("n" + std::to_string(i) + ".md"), "n\n");
        git("add .");
        auto committed = server->call("git_commit", {{"cwd", work.path()}, {"message", messages[i]}});
        ASSERT_EQ(committed.status, 200) << committed.body.substr(0, 300);
        EXPECT_EQ(git("log -1 --format=%B"), messages[i] + "\n\n") << i;
    }
}
