// Command-level checks through the real program in --serve mode.

#include "support/event_stream.hpp"
#include "support/serve_process.hpp"
#include "util/utf8.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <csignal>
#include <cstdio>

using namespace velsor::test;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// Runs the built program as a child process on temporary folders, sends it commands by name with
// JSON arguments, and checks status, reply body, files on disk and exit code. The fixture keeps
// one data folder and one working folder for a whole test, so a test may end its server and start
// another on the same files. A test calls start() before its first command. Work that blocks, such
// as a long search or a hanging git, is sent from a second thread while the test acts on the same
// server. The failed starts at the end use a bare child process, since no server comes up there.
std::string read_all(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class Serve : public ::testing::Test {
protected:
    // try_emplace leaves a LOCALAPPDATA given by the caller in place; without one, the program
    // stores its files below data. The assertion returns from start() alone, so it does not by
    // itself end the test that called it.
    void start(std::vector<std::string> args = {}, std::map<std::string, std::optional<std::string>> env = {}) {
        env.try_emplace("LOCALAPPDATA", data.path());
        server = std::make_unique<ServeInstance>(VELSOR_BINARY, std::move(args), std::move(env), work.path());
        ASSERT_TRUE(server->started()) << "first line: " << server->first_line()
                                       << "\nstderr: " << server->process().stderr_text();
    }
    TempDir data;
    TempDir work;
    // Declared after both folders and so destroyed before them: members go in reverse order, and
    // the server must not outlive the folders it works in.
    std::unique_ptr<ServeInstance> server;
};

TEST_F(Serve, InitialFileIsHandedOutOnceAsAnAbsolutePath) {
    // "-x" is passed over and notes.md is taken ahead of other.md. Neither file is created here,
    // so the choice rests on the name, and the absolute path comes from the program's working
    // folder.
    start({"-x", "notes.md", "other.md"});
    auto first = server->call("get_initial_file");
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(first.json(), json(work.path() + "/notes.md"));
    // The first call uses the path up; later ones get null with status 200, not an error.
    auto second = server->call("get_initial_file");
    EXPECT_EQ(second.status, 200);
    EXPECT_EQ(second.body, "null");
}

// Beside "caf\xE9.md" lies "caf\uFFFD.md", the name a lossy reading gives it.
TEST_F(Serve, AStartUpNameThatIsNotUtf8IsRefusedNeverExchangedForItsLookAlike) {
    // EF BF BD is the UTF-8 form of U+FFFD, while the lone E9 in the other names is not valid
    // UTF-8.
    const std::string look_alike = work.path() + "/caf\xEF\xBF\xBD.md";
    std::ofstream(look_alike) << "# The other file\n";
    std::ofstream(work.path() + "/caf\xE9.md") << "# Latin-1 name\n";
    std::filesystem::create_directory(work.path() + "/dir\xE9");
    // A bare file name, a folder and an absolute path: the refusal must hold for all three ways a
    // path can come in.
    for (const std::string& argument : std::vector<std::string>{"caf\xE9.md", "dir\xE9", work.path() + "/caf\xE9.md"}) {
        start({argument});
        auto answer = server->call("get_initial_file");
        EXPECT_EQ(answer.status, 400) << argument;
        EXPECT_EQ(answer.json(), json(velsor::utf8::kNameNotUtf8)) << argument;
        // The page knows the refusal by its code (interface/src/shell/paths.ts), not by its words.
        EXPECT_TRUE(answer.json().get<std::string>().starts_with("name-not-utf8: ")) << answer.body;
        // Without this, start() would launch the next program before the old one is destroyed,
        // because make_unique runs ahead of the assignment.
        server.reset();
    }
    // The look-alike's own name is valid UTF-8, so it opens when asked for by that name; what is
    // refused is the argument's bytes, not the file.
    start({"caf\xEF\xBF\xBD.md"});
    EXPECT_EQ(server->call("get_initial_file").json(), json(look_alike));
}

TEST_F(Serve, SettingsAreStoredSortedAndReadBack) {
    start();
    auto empty = server->call("load_settings");
    EXPECT_EQ(empty.body, "{}");
    auto saved = server->call("save_settings", json{{"settings", {{"theme", "dark"}, {"language", "en"}}}});
    EXPECT_EQ(saved.status, 200);
    EXPECT_EQ(saved.body, "null");
    // The file has sorted keys, an indent of two and no newline at its end, though "theme" was
    // sent first. The reply to load_settings holds the same record in compact form.
    EXPECT_EQ(read_all(std::filesystem::path(data.path()) / "velsor" / "settings.json"),
              "{\n  \"language\": \"en\",\n  \"theme\": \"dark\"\n}");
    EXPECT_EQ(server->call("load_settings").body, R"({"language":"en","theme":"dark"})");
    // An absent argument is a 400 that names the key and the command, unlike a present one of the
    // wrong type, which gets the settings' own message.
    auto missing = server->call("save_settings", json::object());
    EXPECT_EQ(missing.status, 400);
    EXPECT_EQ(missing.json(), json("invalid args `settings` for command `save_settings`: command save_settings "
                                   "missing required key settings"));
}

// A settings or configuration file with one syntax error is kept aside, never
// written over with defaults, and the page hears of it: of those set aside
// before it listened through set_aside_files, of later ones as they happen.
TEST_F(Serve, UnreadableFilesAreSetAsideAndThePageIsTold) {
    const std::filesystem::path folder = std::filesystem::path(data.path()) / "velsor";
    std::filesystem::create_directories(folder);
    // The first text has a comma too many, the second lacks its closing brace, and the third never
    // closes the object inside the list.
    const std::map<std::string, std::string> damaged = {
        {"settings.json", "{\"theme\": \"dark\",}"},
        {"ai-config.json", "{\"api_url\": \"https://x\", \"system_prompt\": \"my long prompt\""},
        {"mcp-servers.json", "[{\"id\": \"a\"]"},
    };
    for (const auto& [name, text] : damaged) std::ofstream(folder / name, std::ios::binary) << text;
    start();
    // The stream must be connected before the load commands below, or their events could pass
    // before anyone listens.
    EventStream events(server->base_url(), server->token());
    ASSERT_TRUE(events.wait_connected(5s));

    auto before = server->call("set_aside_files").json();
    // Only mcp-servers.json has been moved by now; the other two are moved when load_settings and
    // ai_load_config come to read them.
    ASSERT_EQ(before.size(), 1u) << before;
    EXPECT_EQ(before[0]["file"], (folder / "mcp-servers.json").string());

    EXPECT_EQ(server->call("load_settings").body, "{}");
    EXPECT_EQ(server->call("ai_load_config").body, "null");
    // Events travel apart from the replies, so both replies can be here before the events are;
    // hence the wait for the second one.
    ASSERT_TRUE(events.wait_until(
        [](const auto& seen) {
            return std::count_if(seen.begin(), seen.end(), [](const auto& e) { return e.name == "file-set-aside"; }) == 2;
        },
        10s));
    std::vector<std::string> told;
    for (const auto& e : events.events()) {
        if (e.name == "file-set-aside") told.push_back(std::filesystem::path(e.payload["file"].get<std::string>()).filename());
    }
    // The order is that of the two load calls. mcp-servers.json is absent, as it was moved before
    // the stream was open and is learned of through set_aside_files.
    EXPECT_EQ(told, (std::vector<std::string>{"settings.json", "ai-config.json"}));

    // The list is in the order of moving: mcp-servers.json, settings.json, ai-config.json. The
    // check on all[1] further down relies on this.
    auto all = server->call("set_aside_files").json();
    ASSERT_EQ(all.size(), 3u) << all;
    for (const auto& moved : all) {
        const std::string name = std::filesystem::path(moved["file"].get<std::string>()).filename();
        const std::string kept_as = moved["kept_as"];
        EXPECT_TRUE(std::filesystem::path(kept_as).filename().string().starts_with(name + ".corrupt-")) << kept_as;
        // The copy must match byte for byte, so that a user can still repair it by hand.
        EXPECT_EQ(read_all(kept_as), damaged.at(name)) << name;
    }
    // Saving anew writes a new file and leaves the copy as it was.
    ASSERT_EQ(server->call("save_settings", json{{"settings", {{"theme", "minimal"}}}}).status, 200);
    EXPECT_EQ(read_all(all[1]["kept_as"].get<std::string>()), damaged.at("settings.json"));
    // The null here is a key that is present with the value null, so it meets the check for an
    // object and not the one for a missing key.
    for (const json& shape : {json(7), json::array({1, 2}), json("dark"), json(nullptr)}) {
        auto refused = server->call("save_settings", json{{"settings", shape}});
        EXPECT_EQ(refused.status, 400) << shape;
        EXPECT_TRUE(refused.json().get<std::string>().starts_with("Failed to save settings: the settings must be an object"))
            << refused.body;
    }
    EXPECT_EQ(server->call("load_settings").body, R"({"theme":"minimal"})");
}

TEST_F(Serve, NamesAreExactAndUnbuiltCommandsAreNotFound) {
    start();
    // "Read_File" differs from the real read_file by case alone, and "read" is just its beginning;
    // neither may match.
    for (const char* name : {"Read_File", "read", "list_mcp_servers"}) {
        auto reply = server->call(name);
        EXPECT_EQ(reply.status, 404) << name;
        EXPECT_EQ(reply.json(), json(std::string("Command ") + name + " not found"));
    }
}

TEST_F(Serve, TableHandlersAnswerThroughTheProgram) {
    // The names differ in case and one value ends in a byte that is not UTF-8, to test sorting and
    // replacement in one go.
    start({}, {{"VELSOR_TEST_Z", "z"}, {"velsor_test_a", "a\xFF"}});
    auto init = server->call("git_init", json{{"cwd", work.path()}});
    EXPECT_EQ(init.status, 200) << init.body;
    EXPECT_NE(init.json().get<std::string>().find("Initialized empty Git repository"), std::string::npos);

    auto env = server->call("get_system_env_vars");
    ASSERT_EQ(env.status, 200) << env.body;
    std::vector<std::string> ours;
    // The filter drops what the test inherited but keeps the reply's order. By raw bytes
    // "VELSOR_TEST_Z" would come first; compared in lower case, "velsor_test_a" does.
    for (const auto& pair : env.json()) {
        if (pair[0].get<std::string>().rfind("VELSOR_TEST_", 0) == 0 ||
            pair[0].get<std::string>().rfind("velsor_test_", 0) == 0) {
            ours.push_back(pair[0].get<std::string>() + "=" + pair[1].get<std::string>());
        }
    }
    EXPECT_EQ(ours, (std::vector<std::string>{"velsor_test_a=a\xEF\xBF\xBD", "VELSOR_TEST_Z=z"}));

    std::ofstream(std::filesystem::path(work.path()) / "a.md") << "# hi\n";
    auto read = server->call("read_file", json{{"path", work.path() + "/a.md"}});
    EXPECT_EQ(read.status, 200);
    // The body is compared as raw JSON text, so the quotes and the escaped newline belong to the
    // expected value.
    EXPECT_EQ(read.body, "\"# hi\\n\"");

    EXPECT_EQ(server->call("clear_debug_logs").body, "null");
    EXPECT_EQ(server->call("get_debug_logs").body, "[]");
}

// Signal 0 sends nothing and merely asks whether the process exists. A killed process that nobody
// has reaped still exists, so its state, the third field of /proc/<pid>/stat, is read too, and "Z"
// counts as ended. Splitting at spaces works as long as the process name in the second field has
// none, as with "(sleep)".
bool running(pid_t pid) {
    if (::kill(pid, 0) != 0) return false;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pid_text, name, state;
    stat >> pid_text >> name >> state;
    return state != "Z";
}

TEST_F(Serve, ExitKillsTheGitThatIsStillRunning) {
    TempDir bin;
    auto pidfile = std::filesystem::path(bin.path()) / "pid";
    auto git = std::filesystem::path(bin.path()) / "git";
    // exec replaces the shell but keeps its process id, so the number written to the file is that
    // of the sleep itself.
    std::ofstream(git) << "#!/bin/sh\necho $$ > " << pidfile.string() << "\nexec /bin/sleep 60\n";
    std::filesystem::permissions(git, std::filesystem::perms::owner_all);
    // The folder with the fake git goes first in PATH so that it is found before a real one; the
    // rest stays for other programs.
    start({}, {{"PATH", bin.path() + ":" + std::getenv("PATH")}});

    // This call cannot return while the fake git sleeps, so it needs its own thread.
    std::thread caller([&] { server->call("git_init", json{{"cwd", work.path()}}); });
    pid_t git_pid = 0;
    // Waits up to 200 times 20 ms, about 4 seconds. While the file is missing or still empty the
    // read leaves 0, and the loop goes on.
    for (int i = 0; i < 200 && git_pid == 0; ++i) {
        std::this_thread::sleep_for(20ms);
        std::ifstream(pidfile) >> git_pid;
    }
    ASSERT_GT(git_pid, 0) << "the fake git never started";
    auto asked = std::chrono::steady_clock::now();
    server->process().terminate();
    server->process().wait(20s);
    // Well below the 60 seconds of the sleep: a program that waited for git to finish would fail
    // here.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 8s);
    caller.join();
    // The process may linger for a moment after the kill, so it gets up to 2 seconds to disappear.
    for (int i = 0; i < 100 && running(git_pid); ++i) std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(running(git_pid)) << "git outlived the program";
}

TEST_F(Serve, ExitWithAWatcherRunningEndsCleanly) {
    start();
    auto watch = server->call("watch_directory", json{{"path", work.path()}});
    ASSERT_EQ(watch.status, 200) << watch.body;
    // Twenty new files give the watcher something to report just as the program is told to stop.
    for (int i = 0; i < 20; ++i) std::ofstream(std::filesystem::path(work.path()) / ("f" + std::to_string(i)));
    server->process().terminate();
    EXPECT_EQ(server->process().wait(20s), 0) << server->process().stderr_text();
}

// A search of "/" walks for seconds: a read sent meanwhile is answered at once,
// and the next search (the search box's, as the user types on) ends it.
TEST_F(Serve, AFolderSearchHoldsUpNoFileCommandAndGivesWayToTheNextSearch) {
    start();
    std::ofstream(std::filesystem::path(work.path()) / "a.md") << "# a\n";
    using Clock = std::chrono::steady_clock;
    const auto began = Clock::now();
    HttpReply long_search;
    Clock::time_point search_answered;
    // The search blocks its caller, so it runs beside the test. The thread writes long_search and
    // search_answered without a lock; they may be read only after the join.
    std::thread searching([&] {
        long_search = server->call("search_files", json{{"dir", "/"}, {"query", "no-such-name-anywhere-velsor"}});
        search_answered = Clock::now();
    });
    // Gives the first search time to reach the program, so that the one sent below is the newer of
    // the two.
    std::this_thread::sleep_for(100ms);
    const auto read_sent = Clock::now();
    auto read = server->call("read_file", json{{"path", work.path() + "/a.md"}});
    const auto read_answered = Clock::now();
    // A blank query finds nothing, yet it counts as a newer search and so ends the one still
    // walking.
    auto next = server->call("search_files", json{{"dir", "/"}, {"query", " "}});
    searching.join();
    EXPECT_EQ(read.body, "\"# a\\n\"");
    EXPECT_EQ(next.body, "[]");
    EXPECT_LT(read_answered, search_answered);
    EXPECT_EQ(long_search.status, 400) << long_search.body;
    EXPECT_EQ(long_search.json(), json("Search stopped: a newer search took its place"));
    auto ms = [](auto d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
    // The times are printed for information; what is asserted is the order of the answers, which
    // does not depend on the machine's speed.
    std::printf("read_file behind a search from /: answered in %lld ms; the search ended %lld ms after it began\n",
                static_cast<long long>(ms(read_answered - read_sent)), static_cast<long long>(ms(search_answered - began)));
}

TEST(ServeStart, AFailedStartExitsWith101) {
    // Two hosts that are not loopback and one port above 65535; all three end with the same exit
    // code and a message that mentions loopback.
    for (const char* bad : {"--serve=0.0.0.0:8080", "--serve=10.1.2.3:80", "--serve=127.0.0.1:99999"}) {
        ChildProcess child(VELSOR_BINARY, {bad}, {{"GSETTINGS_BACKEND", "memory"}});
        EXPECT_EQ(child.wait(20s), 101) << bad;
        EXPECT_NE(child.stderr_text().find("loopback"), std::string::npos) << child.stderr_text();
    }
}

}  // namespace
