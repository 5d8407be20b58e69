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

    std::unique_ptr<ServeInstance> start_program() {
        auto server = std::make_unique<ServeInstance>(
            VELSOR_BINARY, std::vector<std::string>{},
            std::map<std::string, std::optional<std::string>>{{"LOCALAPPDATA", data.path()},
                                                              {"HOME", home.path()},
                                                              {"USERPROFILE", std::nullopt},
                                                              {"GIT_CONFIG_NOSYSTEM", "1"},
                                                              {"GIT_CONFIG_GLOBAL", home.path() + "/.gitconfig"}});
        return server;
    }

    TempDir data;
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

    ChatFake fake;
    ASSERT_TRUE(fake.started());
    auto server = start_program();
    ASSERT_TRUE(server->started()) << server->process().stderr_text();
    EventStream events(server->base_url(), server->token());
    ASSERT_TRUE(events.wait_connected(5s));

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

        json script = json::array();
        for (size_t i = 0; i < kAssistantCommands.size(); ++i)
            script.push_back(calls_shell("g" + std::to_string(i), kAssistantCommands[i]));
        script.push_back(answers("looked"));
        fake.reset();
        fake.script(script);
        const size_t events_before = events.events().size();
        json args = {{"sessionId", std::string("git-") + c.name},
                     {"messages", json::array({{{"role", "user"}, {"content", "what changed?"}}})},
                     {"config", {{"api_url", fake.url()}, {"api_key", "k"}, {"model", "m"}, {"temperature", 1}, {"max_tokens", 99}}},
                     {"cwd", ws().string()},
                     {"deepMode", false}};
        auto chat = std::async(std::launch::async, [&] { return server->call("ai_chat", args); });
        size_t asked = 0;
        while (chat.wait_for(0s) != std::future_status::ready) {
            json question;
            events.wait_until(
                [&](const auto& seen) {
                    size_t confirms = 0;
                    for (size_t i = events_before; i < seen.size(); ++i) {
                        if (seen[i].name != "shell-confirm") continue;
                        if (confirms++ == asked) question = seen[i].payload;
                    }
                    return !question.is_null();
                },
                200ms);
            if (question.is_null()) continue;
            ++asked;
            EXPECT_EQ(server->call("shell_confirm_response", {{"approved", false}, {"requestId", question["id"]}}).status, 200);
        }
        auto reply = chat.get();
        ASSERT_EQ(reply.status, 200) << reply.body;
        EXPECT_EQ(asked, c.own_repository ? 0u : kAssistantCommands.size());
        auto requests = fake.requests();
        ASSERT_EQ(requests.size(), kAssistantCommands.size() + 1);
        for (size_t i = 0; i < kAssistantCommands.size(); ++i) {
            const std::string result = tool_message(requests[i + 1], "g" + std::to_string(i));
            if (c.own_repository) EXPECT_NE(result, "Command denied by user.") << kAssistantCommands[i];
            else EXPECT_EQ(result, "Command denied by user.") << kAssistantCommands[i];
        }
        if (c.own_repository) {
            // The looks did run, and showed the files as they are.
            EXPECT_NE(tool_message(requests[1], "g0").find("On branch"), std::string::npos) << tool_message(requests[1], "g0");
        }

        const json cwd = {{"cwd", ws().string()}};
        server->call("git_status", cwd);
        server->call("git_log", {{"cwd", ws().string()}, {"count", 5}});
        server->call("git_remote_list", cwd);
        EXPECT_EQ(marks_left(), std::vector<std::string>{}) << "a program of the repository ran on a look";
        clear_marks();
    }
}
