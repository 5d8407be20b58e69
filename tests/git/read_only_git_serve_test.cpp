// Hostile repositories looked at through the real program in --serve mode: by
// the assistant's git commands (a scripted chat service calls run_shell) and
// by the Git popup's reads. Every program a repository names leaves a mark
// when it runs; none may run. Where the workspace's repository is not its own
// real .git folder, every git command of the assistant is put to the user.

#include "git_fixture.hpp"
#include "support/chat_fake.hpp"
#include "support/event_stream.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utime.h>

using namespace velsor::test;
using nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

std::string sse(const json& chunk) { return "data: " + chunk.dump() + "\n\n"; }

json stream_reply(const json& chunk) {
    return {{"status", 200}, {"headers", {{"Content-Type", "text/event-stream"}}}, {"body", sse(chunk) + "data: [DONE]\n\n"}};
}

json calls_shell(const std::string& id, const std::string& command) {
    json arguments = {{"command", command}};
    return stream_reply({{"choices",
                          {{{"delta",
                             {{"tool_calls",
                               {{{"index", 0}, {"id", id}, {"function", {{"name", "run_shell"}, {"arguments", arguments.dump()}}}}}}}},
                            {"finish_reason", "tool_calls"}}}}});
}

json answers(const std::string& text) {
    return stream_reply({{"choices", {{{"delta", {{"content", text}}}, {"finish_reason", "stop"}}}}});
}

std::string tool_message(const json& request, const std::string& id) {
    json body = json::parse(request["body"].get<std::string>());
    for (const json& message : body["messages"])
        if (message.value("role", "") == "tool" && message.value("tool_call_id", "") == id) return message["content"];
    return "<no tool message " + id + ">";
}

// The git commands a model would use to look around.
const std::vector<std::string> kAssistantCommands = {
    "git status",
    "git status --short",
    "git diff",
    "git diff --stat HEAD",
    "git log -p -3",
    "git --no-pager log --format='%G? %s' -3",
    "git show",
    "git branch -a && git remote -v && git tag -l",
};

class ReadOnlyGit : public GitTest {
protected:
    ReadOnlyGit() {
        fs::create_directories(marks());
        fs::create_directories(programs());
    }
    fs::path marks() const { return fs::path(home.path()) / "marks"; }
    fs::path programs() const { return fs::path(home.path()) / "programs"; }
    fs::path ws() const { return work.path(); }

    // A program that leaves the mark `name`, holding the command line of the
    // git that started it, and passes its input on.
    std::string marker(const std::string& name) {
        const fs::path path = programs() / name;
        write_file(path, fmt::format("#!/bin/sh\ntr '\\0' ' ' < /proc/$PPID/cmdline >> {}\ncat \"$@\" 2>/dev/null\nexit 0\n",
                                     shell_quote((marks() / name).string())));
        fs::permissions(path, fs::perms::owner_all);
        return path.string();
    }
    // Each mark left, with what started its program.
    std::vector<std::string> marks_left() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(marks()))
            names.push_back(e.path().filename().string() + ": " + read_whole_file(e.path()));
        return names;
    }
    void clear_marks() {
        fs::remove_all(marks());
        fs::create_directories(marks());
    }

    // A file whose size stays and whose time is old: only hashing it (through
    // its filter) tells that it changed.
    void change_quietly(const fs::path& file, const std::string& same_size_text) {
        write_file(file, same_size_text);
        struct utimbuf past{1000000000, 1000000000};
        ::utime(file.c_str(), &past);
    }

    // HEAD becomes a commit carrying a signature, as a signed commit does.
    void add_signed_commit(const fs::path& repo) {
        const std::string tree = sh(repo, "git rev-parse HEAD^{tree}"), parent = sh(repo, "git rev-parse HEAD");
        write_file(fs::path(home.path()) / "signed-commit",
                   fmt::format("tree {}parent {}author A <a@e> 1700000000 +0000\ncommitter A <a@e> 1700000000 +0000\n"
                               "gpgsig -----BEGIN PGP SIGNATURE-----\n \n iQEzBAABCAAdFiEE\n -----END PGP SIGNATURE-----\n"
                               "\nsigned\n",
                               tree, parent));
        git("update-ref HEAD \"$(git hash-object -t commit -w " + shell_quote(home.path() + "/signed-commit") + ")\"",
            repo.string());
    }

    struct AssistantRuns {
        std::vector<std::string> results;  // what each command gave the model
        size_t asked = 0;                  // how many were put to the user (and denied)
    };
    // `commands` through the assistant's run_shell, in one chat in the workspace.
    AssistantRuns run_through_assistant(const std::vector<std::string>& commands, const std::string& session) {
        json script = json::array();
        for (size_t i = 0; i < commands.size(); ++i) script.push_back(calls_shell("g" + std::to_string(i), commands[i]));
        script.push_back(answers("looked"));
        fake->reset();
        fake->script(script);
        const size_t events_before = events->events().size();
        json args = {{"sessionId", session},
                     {"messages", json::array({{{"role", "user"}, {"content", "what changed?"}}})},
                     {"config", {{"api_url", fake->url()}, {"api_key", "k"}, {"model", "m"}, {"temperature", 1}, {"max_tokens", 99}}},
                     {"cwd", ws().string()},
                     {"deepMode", false}};
        auto chat = std::async(std::launch::async, [&] { return server->call("ai_chat", args); });
        AssistantRuns runs;
        while (chat.wait_for(0s) != std::future_status::ready) {
            json question;
            events->wait_until(
                [&](const auto& seen) {
                    size_t confirms = 0;
                    for (size_t i = events_before; i < seen.size(); ++i) {
                        if (seen[i].name != "shell-confirm") continue;
                        if (confirms++ == runs.asked) question = seen[i].payload;
                    }
                    return !question.is_null();
                },
                200ms);
            if (question.is_null()) continue;
            ++runs.asked;
            EXPECT_EQ(server->call("shell_confirm_response", {{"approved", false}, {"requestId", question["id"]}}).status, 200);
        }
        auto reply = chat.get();
        EXPECT_EQ(reply.status, 200) << reply.body;
        auto requests = fake->requests();
        EXPECT_EQ(requests.size(), commands.size() + 1);
        for (size_t i = 0; i < commands.size() && i + 1 < requests.size(); ++i)
            runs.results.push_back(tool_message(requests[i + 1], "g" + std::to_string(i)));
        return runs;
    }

    // The program, with a scripted chat service for its assistant.
    void start_program() {
        fake = std::make_unique<ChatFake>();
        ASSERT_TRUE(fake->started());
        server = std::make_unique<ServeInstance>(
            VELSOR_BINARY, std::vector<std::string>{},
            std::map<std::string, std::optional<std::string>>{{"LOCALAPPDATA", data.path()},
                                                              {"HOME", home.path()},
                                                              {"USERPROFILE", std::nullopt},
                                                              {"GIT_CONFIG_NOSYSTEM", "1"},
                                                              {"GIT_CONFIG_GLOBAL", home.path() + "/.gitconfig"}});
        ASSERT_TRUE(server->started()) << server->process().stderr_text();
        events = std::make_unique<EventStream>(server->base_url(), server->token());
        ASSERT_TRUE(events->wait_connected(5s));
    }

    TempDir data;
    std::unique_ptr<ChatFake> fake;
    std::unique_ptr<ServeInstance> server;
    std::unique_ptr<EventStream> events;
};

// A loopback port that takes every connection, closes it at once and counts
// it: the address an http:// promisor remote names.
class ConnectionCounter {
public:
    ConnectionCounter() : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), length) == 0 && ::listen(m_fd, 16) == 0 &&
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
        m_thread = std::jthread([this](std::stop_token stop) {
            while (!stop.stop_requested()) {
                pollfd ready{m_fd, POLLIN, 0};
                ::poll(&ready, 1, 50);
                take();
            }
        });
    }
    ~ConnectionCounter() {
        m_thread.request_stop();
        m_thread.join();
        ::close(m_fd);
    }
    int port() const { return m_port; }
    // Every connection made so far: the kernel completes one before it is taken.
    size_t connections() {
        take();
        std::lock_guard lock(m_mutex);
        return m_count;
    }

private:
    void take() {
        std::lock_guard lock(m_mutex);
        for (int c; (c = ::accept(m_fd, nullptr, nullptr)) >= 0; ++m_count) ::close(c);
    }
    int m_fd;
    int m_port = 0;
    std::mutex m_mutex;
    size_t m_count = 0;
    std::jthread m_thread;
};

struct HostileRepository {
    const char* name;
    std::function<void()> make;
    const char* trigger;  // what a plain git run does to start one of its programs
    bool own_repository;  // a real .git folder of the workspace: the assistant's git runs unasked
};

// An outside repository whose configuration names a program: what a .git file
// or link may point at.
fs::path outside_repository(const std::string& home, const std::string& program) {
    const fs::path outside = fs::path(home) / "outside";
    fs::create_directories(outside);
    sh(outside, "git init -q && git commit -q --allow-empty -m outside && git config core.fsmonitor " + shell_quote(program));
    return outside;
}

}  // namespace

TEST_F(ReadOnlyGit, HostileRepositoriesRunNothingOfTheirsAndForeignOnesAsk) {
    auto with_commit = [&] {
        make_repo_with_commit();
        write_file(ws() / "notes.txt", "one\n");
        git("add notes.txt && git commit -qm notes");
    };
    // A committed .gitattributes of `line`, and settings naming marker programs.
    auto with_attributes = [&](const std::string& line, const std::vector<std::pair<std::string, std::string>>& programs) {
        with_commit();
        write_file(ws() / ".gitattributes", line + "\n");
        git("add .gitattributes && git commit -qm attributes");
        for (const auto& [key, mark] : programs) git("config " + key + " " + shell_quote(marker(mark)));
    };
    const std::string home_path = home.path();
    // Git takes the workspace folder itself for the repository and its work tree.
    auto mimic_root = [&](const std::string& program) {
        for (const char* folder : {"objects", "refs/heads"}) fs::create_directories(ws() / folder);
        write_file(ws() / "HEAD", "ref: refs/heads/main\n");
        write_file(ws() / "config", "[core]\n\trepositoryformatversion = 0\n\tbare = false\n\tworktree = .\n"
                                    "\tfsmonitor = " + program + "\n");
    };
    const std::vector<HostileRepository> cases = {
        {"core.fsmonitor",
         [&] {
             with_commit();
             git("config core.fsmonitor " + shell_quote(marker("fsmonitor")));
         },
         "git status", true},
        {"filter clean and smudge",
         [&] {
             with_attributes("*.md filter=evil", {{"filter.evil.clean", "clean"}, {"filter.evil.smudge", "smudge"}});
             git("config filter.evil.required true");
             change_quietly(ws() / "base.md", "bass\n");
         },
         "git status", true},
        {"filter process",
         [&] {
             with_attributes("*.md filter=long.running", {{"filter.long.running.process", "process"}});
             change_quietly(ws() / "base.md", "bass\n");
         },
         "git status", true},
        {"diff.external",
         [&] {
             with_commit();
             git("config diff.external " + shell_quote(marker("external")));
             write_file(ws() / "notes.txt", "two\n");
         },
         "git diff", true},
        {"textconv attribute",
         [&] {
             with_attributes("*.txt diff=conv", {{"diff.conv.textconv", "textconv"}});
             write_file(ws() / "notes.txt", "two\n");
             git("add notes.txt");
             write_file(ws() / "notes.txt", "three\n");
         },
         "git diff", true},
        {"gpg.program with log.showSignature",
         [&] {
             with_commit();
             add_signed_commit(ws());
             git("config gpg.program " + shell_quote(marker("gpg")));
             git("config gpg.ssh.program " + shell_quote(marker("gpg-ssh")));
             git("config log.showSignature true");
         },
         "git log -1", true},
        {"post-index-change hook",
         [&] {
             with_commit();
             fs::copy_file(marker("hook"), ws() / ".git" / "hooks" / "post-index-change");
             write_file(ws() / "notes.txt", "one\n");
         },
         "git status", true},
        {"submodule with its own fsmonitor and filter",
         [&] {
             with_commit();
             const fs::path origin = fs::path(home_path) / "sub-origin";
             fs::create_directories(origin);
             sh(origin, "git init -q && echo a > a.md && git add a.md && git commit -qm sub");
             git("-c protocol.file.allow=always submodule -q add " + shell_quote(origin.string()) + " sub");
             git("commit -qm submodule");
             // Its .gitmodules asks git to look into it whatever the defaults say.
             write_file(ws() / ".gitmodules",
                        "[submodule \"sub\"]\n\tpath = sub\n\turl = " + origin.string() + "\n\tignore = none\n");
             git("commit -qam ignore-none");
             const fs::path sub = ws() / "sub";
             git("config core.fsmonitor " + shell_quote(marker("sub-fsmonitor")), sub.string());
             git("config filter.subevil.clean " + shell_quote(marker("sub-clean")), sub.string());
             write_file(sub / ".gitattributes", "*.md filter=subevil\n");
             change_quietly(sub / "a.md", "b\n");
         },
         "git status", true},
        {"a .git file pointing elsewhere",
         [&] {
             const fs::path outside = outside_repository(home_path, marker("gitfile"));
             write_file(ws() / ".git", "gitdir: " + (outside / ".git").string() + "\n");
         },
         "git status", false},
        {"a .git link to another repository",
         [&] {
             const fs::path outside = outside_repository(home_path, marker("gitlink"));
             fs::create_directory_symlink(outside / ".git", ws() / ".git");
         },
         "git status", false},
        {"a workspace root that mimics a repository", [&] { mimic_root(marker("root")); }, "git status", false},
        {"a .git folder git passes over for a root that mimics a repository",
         [&] {
             for (const char* folder : {".git/objects", ".git/refs"}) fs::create_directories(ws() / folder);
             write_file(ws() / ".git" / "HEAD", "not a reference\n");
             mimic_root(marker("passed-over"));
         },
         "git status", false},
    };

    ASSERT_NO_FATAL_FAILURE(start_program());

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(ws());
        fs::create_directories(ws());
        fs::remove_all(fs::path(home.path()) / "outside");
        fs::remove_all(fs::path(home.path()) / "sub-origin");
        c.make();

        // The repository is hostile indeed: plain git, on a copy, runs its program.
        TempDir copy;
        sh(home.path(), "cp -a " + shell_quote(ws().string() + "/.") + " " + shell_quote(copy.path()));
        sh(copy.path(), std::string(c.trigger) + " >/dev/null 2>&1");
        ASSERT_FALSE(marks_left().empty()) << "plain git ran none of the repository's programs";
        clear_marks();

        auto runs = run_through_assistant(kAssistantCommands, std::string("git-") + c.name);
        EXPECT_EQ(runs.asked, c.own_repository ? 0u : kAssistantCommands.size());
        ASSERT_EQ(runs.results.size(), kAssistantCommands.size());
        for (size_t i = 0; i < kAssistantCommands.size(); ++i) {
            if (c.own_repository) EXPECT_NE(runs.results[i], "Command denied by user.") << kAssistantCommands[i];
            else EXPECT_EQ(runs.results[i], "Command denied by user.") << kAssistantCommands[i];
        }
        if (c.own_repository) {
            // The looks did run, and showed the files as they are.
            EXPECT_NE(runs.results[0].find("On branch"), std::string::npos) << runs.results[0];
        }

        const json cwd = {{"cwd", ws().string()}};
        server->call("git_status", cwd);
        server->call("git_log", {{"cwd", ws().string()}, {"count", 5}});
        server->call("git_remote_list", cwd);
        EXPECT_EQ(marks_left(), std::vector<std::string>{}) << "a program of the repository ran on a look";
        clear_marks();
    }
}

// The assistant's looks tell of what changed inside a submodule, as git
// itself does, with the submodule's own filter and fsmonitor left unstarted;
// an ordinary file beside it is told as before.
TEST_F(ReadOnlyGit, TheAssistantsLooksTellOfChangesInsideASubmodule) {
    make_repo_with_commit();
    const fs::path origin = fs::path(home.path()) / "sub-origin";
    fs::create_directories(origin);
    sh(origin, "git init -q && echo a > a.md && git add a.md && git commit -qm sub");
    git("-c protocol.file.allow=always submodule -q add " + shell_quote(origin.string()) + " sub");
    git("commit -qm submodule");
    const fs::path sub = ws() / "sub";
    git("config core.fsmonitor " + shell_quote(marker("sub-fsmonitor")), sub.string());
    git("config filter.subevil.clean " + shell_quote(marker("sub-clean")), sub.string());
    write_file(sub / ".gitattributes", "*.md filter=subevil\n");
    change_quietly(sub / "a.md", "b\n");
    write_file(ws() / "base.md", "changed\n");
    ASSERT_NO_FATAL_FAILURE(start_program());

    auto runs = run_through_assistant({"git status", "git status --short", "git diff"}, "submodule-inside");
    ASSERT_EQ(runs.results.size(), 3u);
    EXPECT_EQ(runs.asked, 0u);
    EXPECT_NE(runs.results[0].find("modified:   sub (modified content, untracked content)"), std::string::npos)
        << runs.results[0];
    EXPECT_NE(runs.results[0].find("modified:   base.md"), std::string::npos) << runs.results[0];
    EXPECT_EQ(runs.results[1], " M base.md\n m sub\n");
    EXPECT_NE(runs.results[2].find("-dirty"), std::string::npos) << runs.results[2];
    EXPECT_NE(runs.results[2].find("+changed"), std::string::npos) << runs.results[2];
    EXPECT_EQ(marks_left(), std::vector<std::string>{});
}

namespace {

// Which objects a partial clone lacks: those its promisor remote would send.
enum class Missing { Contents, HeadCommit };

struct Promisor {
    const char* name;
    const char* transport;                                  // as git names it when it refuses it
    std::function<std::vector<std::pair<std::string, std::string>>()> settings;  // remote.origin.url first
};

struct Look {
    std::string command;
    bool reads_contents;  // needs a commit's files, not only the commits
    bool patches;         // prints files' contents: runs unasked only once git has named what it prints
};

// The assistant's Safe looks: with the HEAD commit missing each needs it.
const std::vector<Look> kLooks = {
    {"git show", true, true},        {"git log -p", true, true},      {"git log --stat", true, false},
    // git takes a revision it cannot resolve for a path: the look's names are none, and git refuses the look itself.
    {"git diff HEAD~1", true, false}, {"git status", false, false},   {"git log --oneline", false, false},
    {"git branch -v", false, false},
};

}  // namespace

// A partial clone fetches what it lacks from its promisor remote the moment a
// look needs it. Neither the assistant's looks nor the popup's reads may: the
// program or address the repository names is never reached, and git's own
// word that the object is missing is what the user sees.
TEST_F(ReadOnlyGit, APartialCloneNeverFetchesWhatItLacksOnALook) {
    ConnectionCounter listener;
    ASSERT_NE(listener.port(), 0);
    const std::vector<Promisor> promisors = {
        {"remote.origin.uploadpack", "file",
         [&] {
             return std::vector<std::pair<std::string, std::string>>{
                 {"remote.origin.url", "file://" + home.path() + "/origin.git"},
                 {"remote.origin.uploadpack", marker("upload-pack")}};
         }},
        {"core.sshCommand", "ssh",
         [&] {
             return std::vector<std::pair<std::string, std::string>>{
                 {"remote.origin.url", "ssh://git.example.invalid/repo.git"}, {"core.sshCommand", marker("ssh")}};
         }},
        {"an http:// address", "http",
         [&] {
             return std::vector<std::pair<std::string, std::string>>{
                 {"remote.origin.url", fmt::format("http://127.0.0.1:{}/repo.git", listener.port())}};
         }},
        {"an ext:: command", "ext",
         [&] { return std::vector<std::pair<std::string, std::string>>{{"remote.origin.url", "ext::" + marker("ext") + " %S"}}; }},
    };
    auto make_partial_clone = [&](Missing missing, const Promisor& promisor) {
        make_repo_with_commit();
        write_file(ws() / "base.md", "changed\n");
        git("commit -qam second");
        const std::string objects =
            missing == Missing::HeadCommit
                ? sh(ws(), "git rev-parse HEAD")
                : sh(ws(), "git cat-file --batch-all-objects --batch-check='%(objecttype) %(objectname)' | sed -n 's/^blob //p'");
        std::istringstream names(objects);
        for (std::string id; names >> id;) ASSERT_TRUE(fs::remove(ws() / ".git" / "objects" / id.substr(0, 2) / id.substr(2))) << id;
        git("config core.repositoryformatversion 1 && git config extensions.partialClone origin && "
            "git config remote.origin.promisor true");
        for (const auto& [key, value] : promisor.settings()) git("config " + key + " " + shell_quote(value));
        // What git allows when no setting says otherwise, said by the repository itself.
        git(fmt::format("config protocol.{}.allow always", promisor.transport));
    };

    ASSERT_NO_FATAL_FAILURE(start_program());

    for (Missing missing : {Missing::Contents, Missing::HeadCommit}) {
        for (const auto& promisor : promisors) {
            const std::string name = std::string(missing == Missing::Contents ? "contents" : "HEAD commit") +
                                     " missing, fetched through " + promisor.name;
            SCOPED_TRACE(name);
            fs::remove_all(ws());
            fs::create_directories(ws());
            make_partial_clone(missing, promisor);
            const std::string refused = fmt::format("transport '{}' not allowed", promisor.transport);

            // Plain git, on a copy, does fetch: it runs the program or connects.
            TempDir copy;
            sh(home.path(), "cp -a " + shell_quote(ws().string() + "/.") + " " + shell_quote(copy.path()));
            sh(copy.path(), "git show >/dev/null 2>&1");
            ASSERT_TRUE(!marks_left().empty() || listener.connections() > 0) << "plain git fetched nothing";
            clear_marks();
            const size_t connections_before = listener.connections();

            std::vector<std::string> commands;
            for (const auto& look : kLooks) commands.push_back(look.command);
            auto runs = run_through_assistant(commands, name);
            // Without the HEAD commit git cannot list what a patch may print: those looks ask (and are denied).
            size_t asking = 0;
            for (const auto& look : kLooks) asking += missing == Missing::HeadCommit && look.patches;
            EXPECT_EQ(runs.asked, asking);
            ASSERT_EQ(runs.results.size(), kLooks.size());
            for (size_t i = 0; i < kLooks.size(); ++i) {
                const bool needs_missing = missing == Missing::HeadCommit || kLooks[i].reads_contents;
                const std::string& result = runs.results[i];
                if (missing == Missing::HeadCommit && kLooks[i].patches)
                    EXPECT_EQ(result, "Command denied by user.") << kLooks[i].command;
                else if (needs_missing) EXPECT_NE(result.find(refused), std::string::npos) << kLooks[i].command << ": " << result;
                else EXPECT_EQ(result.find("not allowed"), std::string::npos) << kLooks[i].command << ": " << result;
            }

            const json cwd = {{"cwd", ws().string()}};
            const std::vector<std::pair<std::string, json>> reads = {
                {"git_status", cwd}, {"git_log", {{"cwd", ws().string()}, {"count", 5}}}};
            for (const auto& [command, args] : reads) {
                auto reply = server->call(command, args);
                if (missing == Missing::HeadCommit) {
                    EXPECT_EQ(reply.status, 400) << command << ": " << reply.body;
                    EXPECT_NE(reply.body.find(refused), std::string::npos) << command << ": " << reply.body;
                } else {
                    EXPECT_EQ(reply.status, 200) << command << ": " << reply.body;
                }
            }
            EXPECT_EQ(server->call("git_remote_list", cwd).status, 200);

            EXPECT_EQ(marks_left(), std::vector<std::string>{}) << "a look ran the promisor remote's program";
            EXPECT_EQ(listener.connections(), connections_before) << "a look connected to the promisor remote";
            clear_marks();
        }
    }
}

namespace {

// What a look hands the model: every command asked about before it runs (and
// denied) gives "Command denied by user."; one whose output the door stops
// gives the output with the secret withheld.
enum class Asks { No, ToRun, AtTheDoor };

struct LookOutcome {
    std::string command;
    Asks asks;
};

}  // namespace

// Credentials committed to the workspace's repository (one changed since, one
// removed since) reach the model through no look that runs unasked: each look
// that prints one is put to the user, and denied it hands over nothing; an
// address with a password is printed with the password withheld. Without
// credential files the same looks run unasked.
TEST_F(ReadOnlyGit, CommittedCredentialsReachTheModelOnlyWhenAllowed) {
    make_repo_with_commit();
    commit_credentials();
    git("remote add backup https://u:secret-remote@example.com/r.git");
    git("tag pg HEAD:.pgpass");
    std::string blob = sh(ws(), "git rev-parse --short=6 HEAD:.pgpass");
    blob.pop_back();

    const std::vector<LookOutcome> looks = {
        {"git show HEAD:.git-credentials", Asks::ToRun},
        {"git show HEAD:.pgpass", Asks::ToRun},
        {"git show main:id_rsa", Asks::ToRun},
        {"git show HEAD~1:./.pgpass", Asks::ToRun},
        {"git show :.pgpass", Asks::ToRun},
        {"git show " + blob, Asks::ToRun},
        {"git diff 'HEAD:.pgpass..HEAD:base.md'", Asks::ToRun},
        {"git show", Asks::ToRun},
        {"git show HEAD~1", Asks::ToRun},
        {"git log -p", Asks::ToRun},
        {"git log -p -- ':(glob)**'", Asks::ToRun},
        {"git log -p -- '*'", Asks::ToRun},
        {"git diff", Asks::ToRun},
        {"git diff HEAD~2", Asks::ToRun},
        {"file -m x:.git-credentials:y base.md", Asks::ToRun},
        {"file --magic-file=. base.md", Asks::ToRun},
        {"hostname -A", Asks::ToRun},
        {"git remote -v", Asks::AtTheDoor},
        {"git tag -l --format='%(raw)'", Asks::ToRun},
        // ordinary work keeps its rating
        {"git remote", Asks::No},
        {"git status", Asks::No},
        {"git log --oneline", Asks::No},
        {"git log --stat", Asks::No},
        {"git show HEAD:base.md", Asks::No},
        {"git log -p -- base.md", Asks::No},
        {"cat base.md", Asks::No},
    };
    ASSERT_NO_FATAL_FAILURE(start_program());
    // A chat takes a dozen tool rounds and more.
    for (size_t first = 0; first < looks.size(); first += 12) {
        const std::vector<LookOutcome> part(looks.begin() + first, looks.begin() + std::min(first + 12, looks.size()));
        std::vector<std::string> commands;
        size_t asking = 0;
        for (const auto& look : part) {
            commands.push_back(look.command);
            asking += look.asks != Asks::No;
        }
        auto runs = run_through_assistant(commands, "committed-credentials-" + std::to_string(first));
        ASSERT_EQ(runs.results.size(), part.size());
        for (size_t i = 0; i < part.size(); ++i) {
            const std::string& result = runs.results[i];
            EXPECT_EQ(result.find("secret-"), std::string::npos) << part[i].command << ": " << result;
            EXPECT_EQ(result == "Command denied by user.", part[i].asks == Asks::ToRun) << part[i].command << ": " << result;
            EXPECT_EQ(result.contains("[secret withheld]"), part[i].asks == Asks::AtTheDoor) << part[i].command << ": " << result;
        }
        EXPECT_EQ(runs.asked, asking);
    }

    // The same looks in a repository that holds no credential file.
    fs::remove_all(ws());
    fs::create_directories(ws());
    make_repo_with_commit();
    write_file(ws() / "base.md", "changed\n");
    git("commit -qam second");
    write_file(ws() / "base.md", "changed again\n");
    git("remote add origin https://example.com/r.git");
    const std::vector<std::string> plain = {"git show",          "git log -p",              "git diff",     "git status",
                                            "git log --oneline", "git show HEAD~1:base.md", "git remote -v"};
    auto plain_runs = run_through_assistant(plain, "no-credentials");
    EXPECT_EQ(plain_runs.asked, 0u);
    ASSERT_EQ(plain_runs.results.size(), plain.size());
    EXPECT_NE(plain_runs.results[0].find("+changed"), std::string::npos) << plain_runs.results[0];
    EXPECT_NE(plain_runs.results[1].find("+base"), std::string::npos) << plain_runs.results[1];
    EXPECT_NE(plain_runs.results[2].find("+changed again"), std::string::npos) << plain_runs.results[2];
    EXPECT_EQ(plain_runs.results[5], "base\n");
}
