// Real bash in a real pseudo terminal, driven through `velsor --serve` the way
// the page drives it.

#include "support/event_stream.hpp"
#include "support/serve_process.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace velsor::test;
using namespace std::chrono_literals;
using Json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

// One running program with folders of its own. Members are built in declaration order and
// destroyed in reverse, so data and home must stay above serve: their paths go into its
// environment, and the program has to be gone before they are removed.
struct Terminal {
    TempDir data;
    TempDir home;
    ServeInstance serve{VELSOR_BINARY, {},
                        {{"LOCALAPPDATA", data.path()}, {"HOME", home.path()}, {"SHELL", "/bin/bash"},
                         {"PS1", std::nullopt}, {"GSETTINGS_BACKEND", "memory"}}};

    fs::path log_folder() const { return fs::path(data.path()) / "velsor" / "terminal-logs"; }

    // A null env_vars leaves the argument out of the call entirely, which is a different request
    // from sending an empty list.
    HttpReply spawn(const std::string& id, const Json& env_vars = nullptr) {
        Json args{{"cwd", home.path()}, {"sessionId", id}};
        if (!env_vars.is_null()) args["envVars"] = env_vars;
        return serve.call("pty_spawn", args);
    }
    // The text travels as a JSON array of byte values, so control keys need no escaping: "x\r" is
    // sent as [120,13], where 13 is what the Enter key sends.
    HttpReply type(const std::string& id, const std::string& text) {
        return serve.call("pty_write", {{"sessionId", id}, {"data", std::vector<uint8_t>(text.begin(), text.end())}});
    }
};

// Joins one session's data in order of arrival, across chunk borders, so a search finds text that
// was split over two events. The counters are optional and are added to, never reset: callers
// start them at zero.
std::string output_of(const std::vector<ServedEvent>& events, const std::string& id, size_t* chunks = nullptr,
                      size_t* largest = nullptr) {
    std::string out;
    for (const auto& e : events) {
        if (e.name != "pty-data") continue;
        const auto& payload = e.payload;
        if (payload["session_id"] != id) continue;
        auto bytes = payload["data"].get<std::vector<uint8_t>>();
        out.append(bytes.begin(), bytes.end());
        if (chunks) ++*chunks;
        if (largest) *largest = std::max(*largest, bytes.size());
    }
    return out;
}

bool has_exit(const std::vector<ServedEvent>& events, const std::string& id) {
    for (const auto& e : events)
        if (e.name == "pty-exit" && e.payload["session_id"] == id) return true;
    return false;
}

// Reads through the stream buffer rather than by file size because it also serves /proc files,
// which report a size of zero. A file that cannot be opened gives an empty string.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The error code overload turns a missing folder into an empty list instead of an exception. The
// order of the entries is unspecified, so callers with several logs tell them apart by content.
std::vector<fs::path> logs_in(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path());
    return out;
}

// A page that connects to the events and then reads nothing, so the socket
// fills up and the shell's output is held back; -1 when it cannot connect.
int connect_idle_page(Terminal& t) {
    // A raw socket leaves the reading to the test: nothing is taken from it until someone calls
    // recv, which is what makes the page fall behind.
    int slow = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(std::stoi(t.serve.base_url().substr(t.serve.base_url().rfind(':') + 1))));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(slow, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return -1;
    // The served authority ("127.0.0.1:PORT") is the only Host the program answers for.
    std::string authority = t.serve.base_url().substr(std::string_view("http://").size());
    std::string request =
        "GET /events HTTP/1.1\r\nHost: " + authority + "\r\nAuthorization: Bearer " + t.serve.token() + "\r\n\r\n";
    // The response is not read here. Its header lines stay in the socket and come first when a
    // caller does start to receive.
    if (::send(slow, request.data(), request.size(), 0) != static_cast<ssize_t>(request.size())) return -1;
    return slow;
}

// For a line such as "VmRSS:     1234 kB", substr(6) starts after the colon, and stol skips the
// blanks and stops at the unit, giving 1234. A process that is gone gives 0.
long rss_kib(pid_t pid) {
    std::ifstream in(fmt::format("/proc/{}/status", pid));
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
    return 0;
}

}  // namespace

TEST(PtyServe, ProviderVariableReachesTheShellUntypedAndExitEndsTheOutput) {
    Terminal t;
    ASSERT_TRUE(t.serve.started());
    EventStream events(t.serve.base_url(), t.serve.token());
    ASSERT_TRUE(events.wait_connected(10s));
    ASSERT_EQ(t.spawn("s1", Json::array({{{"key", "FOO"}, {"value", "v9x7"}}})).body, "null");
    // The typed line holds the unexpanded $FOO and $((6*7)), so its echo cannot match "v9x7-42";
    // only the shell's own output can, and only if the variable reached it.
    ASSERT_EQ(t.type("s1", "echo \"$FOO-$((6*7))\"\r").body, "null");
    ASSERT_TRUE(events.wait_until([](auto& ev) { return output_of(ev, "s1").find("v9x7-42") != std::string::npos; }, 10s));

    ASSERT_EQ(t.type("s1", "exit\r").body, "null");
    ASSERT_TRUE(events.wait_until([](auto& ev) { return has_exit(ev, "s1"); }, 10s));
    // Output sent wrongly after the exit event would need a moment to arrive, so the snapshot is
    // taken a little later than the event itself.
    std::this_thread::sleep_for(300ms);
    auto all = events.events();
    size_t exits = 0, data_after_exit = 0;
    for (const auto& e : all) {
        if (e.name == "pty-exit") ++exits;
        else if (e.name == "pty-data" && exits) ++data_after_exit;
    }
    EXPECT_EQ(exits, 1u);
    EXPECT_EQ(data_after_exit, 0u);

    // The ended shell still holds its place until it is killed.
    EXPECT_EQ(t.spawn("s1").json(), "Session already exists");
    EXPECT_EQ(t.serve.call("pty_kill", {{"sessionId", "s1"}}).body, "null");
    // A second kill finds nothing to end and still answers null, so closing a tab twice is no
    // error.
    EXPECT_EQ(t.serve.call("pty_kill", {{"sessionId", "s1"}}).body, "null");

    auto logs = logs_in(t.log_folder());
    ASSERT_EQ(logs.size(), 1u);
    std::string log = slurp(logs[0]);
    EXPECT_NE(log.find("# provider: FOO=\u2026\n"), std::string::npos);
    EXPECT_NE(log.find("v9x7-42"), std::string::npos);  // the shell's own output is logged
    // Only the header, up to the first blank line, must be free of the value. The body rightly
    // holds it, since the shell was told to print it.
    EXPECT_EQ(log.substr(0, log.find("\n\n")).find("v9x7"), std::string::npos);
    EXPECT_NE(log.find("\n# closed: "), std::string::npos);
    // The program is ended and waited for first, so that stderr also holds what it wrote while
    // shutting down.
    t.serve.process().terminate();
    t.serve.process().wait(5s);
    EXPECT_EQ(t.serve.process().stderr_text().find("v9x7"), std::string::npos);
}

TEST(PtyServe, BurstArrivesInBoundedChunksEqualToTheLogBody) {
    Terminal t;
    EventStream events(t.serve.base_url(), t.serve.token());
    ASSERT_TRUE(events.wait_connected(10s));
    ASSERT_EQ(t.spawn("burst").body, "null");
    // The output is made by the shell, so the typed line is not in it twice.
    ASSERT_EQ(t.type("burst", "stty -echo; head -c 10000 /dev/zero | tr '\\0' x; exit\r").body, "null");
    ASSERT_TRUE(events.wait_until([](auto& ev) { return has_exit(ev, "burst"); }, 15s));
    size_t chunks = 0, largest = 0;
    std::string joined = output_of(events.events(), "burst", &chunks, &largest);
    EXPECT_NE(joined.find(std::string(10000, 'x')), std::string::npos);
    // With at most 4096 bytes in a chunk, 10000 bytes need at least three, which is where the
    // lower bound on the next line comes from.
    EXPECT_LE(largest, 4096u);
    EXPECT_GE(chunks, 3u);
    EXPECT_EQ(t.serve.call("pty_kill", {{"sessionId", "burst"}}).body, "null");

    auto logs = logs_in(t.log_folder());
    ASSERT_EQ(logs.size(), 1u);
    std::string log = slurp(logs[0]);
    // The body runs from behind the blank line that ends the header to the newline that begins the
    // footer. The footer is searched from the end, so similar text within the output could not cut
    // the body short.
    auto body_start = log.find("\n\n") + 2;
    auto footer = log.rfind("\n# closed: ");
    ASSERT_NE(footer, std::string::npos);
    EXPECT_EQ(log.substr(body_start, footer - body_start), joined);
}

TEST(PtyServe, TwentySessionsAtMostAndRefusalsLeaveTheTableAsItWas) {
    Terminal t;
    EXPECT_EQ(t.spawn("bad", Json::array({{{"key", "ld_preload"}, {"value", "/x.so"}}})).json(),
              "Environment variable 'ld_preload' is not allowed");
    // A variable may be sent as a [key, value] pair as well as an object; both forms go through
    // the same name check.
    EXPECT_EQ(t.spawn("bad", Json::array({Json::array({"MY VAR", "1"})})).json(), "Invalid environment variable name");
    // A folder that is gone is named, with what to do.
    EXPECT_EQ(t.serve.call("pty_spawn", {{"cwd", "/no/such/folder"}, {"sessionId", "bad"}}).json(),
              "Failed to spawn shell: the folder /no/such/folder no longer exists: it was moved, renamed or deleted. "
              "Open the folder where it now lies, then open a terminal again.");
    EXPECT_EQ(t.serve.call("pty_spawn", {{"cwd", "/proc/version"}, {"sessionId", "bad"}}).json(),
              "Failed to spawn shell: /proc/version is not a folder.");
    // None of the refused spawns may leave an entry under "bad", so writing and resizing must both
    // fail to find it.
    EXPECT_EQ(t.type("bad", "x").json(), "Session not found");
    EXPECT_EQ(t.serve.call("pty_resize", {{"sessionId", "bad"}, {"cols", 100}, {"rows", 30}}).json(), "Session not found");

    // s0 to s18 fill 19 of the 20 places. With one still free, a repeated id is reported as a
    // duplicate; after s19 takes the last, the same repeated id gets the limit message, so the
    // limit is tested before the duplicate.
    for (int i = 0; i < 19; ++i) ASSERT_EQ(t.spawn(fmt::format("s{}", i)).body, "null") << i;
    EXPECT_EQ(t.spawn("s0").json(), "Session already exists");
    ASSERT_EQ(t.spawn("s19").body, "null");
    EXPECT_EQ(t.spawn("s20").json(), "Maximum 20 terminals allowed");
    EXPECT_EQ(t.spawn("s0").json(), "Maximum 20 terminals allowed");
    EXPECT_EQ(t.serve.call("pty_resize", {{"sessionId", "s3"}, {"cols", 100}, {"rows", 30}}).body, "null");
    // A kill frees the place at once: s20, refused a moment ago, is accepted right after it.
    EXPECT_EQ(t.serve.call("pty_kill", {{"sessionId", "s3"}}).body, "null");
    EXPECT_EQ(t.spawn("s20").body, "null");
    // Sessions without input leave no log behind once killed.
    for (int i = 0; i <= 20; ++i) t.serve.call("pty_kill", {{"sessionId", fmt::format("s{}", i)}});
    EXPECT_TRUE(logs_in(t.log_folder()).empty());
}

TEST(PtyServe, KillEndsTheSessionEvenWhileAStrayProcessHoldsTheTerminal) {
    Terminal t;
    EventStream events(t.serve.base_url(), t.serve.token());
    ASSERT_TRUE(events.wait_connected(10s));
    ASSERT_EQ(t.spawn("stray").body, "null");
    // An ignored signal stays ignored across exec, so the sleep survives the hang-up and keeps the
    // terminal open as its output. exec also keeps the process id, so the number printed by the
    // subshell is that of the sleep; $$ would have named the parent shell.
    ASSERT_EQ(t.type("stray", "(trap '' HUP; echo STRAY=$BASHPID; exec sleep 100) &\r").body, "null");
    std::string pid_text;
    ASSERT_TRUE(events.wait_until(
        [&](auto& ev) {
            // Digits only: the echoed command line holds "STRAY=$BASHPID".
            static const std::regex printed(R"(STRAY=(\d+)\r)");
            std::smatch found;
            auto out = output_of(ev, "stray");
            // The pattern ends in the carriage return the terminal puts before a newline. Without
            // it, a chunk that ends in the middle of the number, such as "STRAY=12" of 1234, would
            // match too early.
            if (!std::regex_search(out, found, printed)) return false;
            pid_text = found[1];
            return true;
        },
        10s));
    pid_t stray = std::stoi(pid_text);
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(t.serve.call("pty_kill", {{"sessionId", "stray"}}).body, "null");
    // The sleep would hold the terminal for 100 seconds, so a kill that waited for the terminal to
    // close could not return within this bound.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
    EXPECT_TRUE(events.wait_until([](auto& ev) { return has_exit(ev, "stray"); }, 3s));
    ::kill(stray, SIGKILL);
}

// A shell ended by `exit` or Ctrl+D (its tab still open) is no zombie child
// of the program: it is gone from the process table once its end is told.
TEST(PtyServe, AShellThatEndsByItselfIsReapedWhileItsTabStaysOpen) {
    // "\x04" is Ctrl+D, which on an empty input line means end of input and makes bash leave
    // without a command.
    for (std::string ending : {"exit\r", "\x04"}) {
        Terminal t;
        EventStream events(t.serve.base_url(), t.serve.token());
        ASSERT_TRUE(events.wait_connected(10s));
        ASSERT_EQ(t.spawn("own").body, "null");
        ASSERT_EQ(t.type("own", "echo SHELL=$$\r").body, "null");
        std::string pid_text;
        ASSERT_TRUE(events.wait_until(
            [&](auto& ev) {
                static const std::regex printed(R"(SHELL=(\d+)\r)");
                std::smatch found;
                auto out = output_of(ev, "own");
                if (!std::regex_search(out, found, printed)) return false;
                pid_text = found[1];
                return true;
            },
            10s));
        // The entry of an ended process stays in /proc until its parent has waited for it, so its
        // disappearance proves that the shell was reaped and not merely that it stopped.
        fs::path entry = fs::path("/proc") / pid_text;
        ASSERT_TRUE(fs::exists(entry));
        ASSERT_EQ(t.type("own", ending).body, "null");
        ASSERT_TRUE(events.wait_until([](auto& ev) { return has_exit(ev, "own"); }, 10s)) << ending;
        auto until = std::chrono::steady_clock::now() + 5s;
        while (fs::exists(entry) && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
        // Read only for the failure message, where the state letter tells a zombie from a shell
        // that is still running.
        std::string state = fs::exists(entry) ? slurp(entry / "stat") : "";
        EXPECT_FALSE(fs::exists(entry)) << "still in the process table: " << state;
    }
}

TEST(PtyServe, ExitHangsUpEveryShellAndLeavesTheLogsUnclosed) {
    Terminal t;
    EventStream events(t.serve.base_url(), t.serve.token());
    ASSERT_TRUE(events.wait_connected(10s));
    ASSERT_EQ(t.spawn("a").body, "null");
    ASSERT_EQ(t.spawn("b").body, "null");
    ASSERT_EQ(t.type("a", "echo $((40+2))\r").body, "null");
    ASSERT_TRUE(events.wait_until([](auto& ev) { return output_of(ev, "a").find("42") != std::string::npos; }, 10s));
    auto started = std::chrono::steady_clock::now();
    t.serve.process().terminate();
    // Status 0 means the program handled the request to end and left by its normal path.
    EXPECT_EQ(t.serve.process().wait(10s), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    auto logs = logs_in(t.log_folder());
    // The log of b is there although nothing was typed into it: a kill removes the log of such a
    // session, the program's exit does not.
    ASSERT_EQ(logs.size(), 2u);
    for (const auto& log : logs) EXPECT_EQ(slurp(log).find("# closed:"), std::string::npos) << log;
    EXPECT_NE(t.serve.process().stderr_text().find("[cleanup] killing PTY session: a"), std::string::npos);
}

TEST(PtyServe, AShellEndedByExitHasItsLogClosedWhileOneHungUpAtExitStaysRecovered) {
    Terminal t;
    EventStream events(t.serve.base_url(), t.serve.token());
    ASSERT_TRUE(events.wait_connected(10s));
    ASSERT_EQ(t.spawn("ended").body, "null");
    ASSERT_EQ(t.spawn("running").body, "null");
    ASSERT_EQ(t.type("running", "echo $((40+2))\r").body, "null");
    ASSERT_EQ(t.type("ended", "exit\r").body, "null");
    ASSERT_TRUE(events.wait_until([](auto& ev) { return has_exit(ev, "ended"); }, 10s));

    // Listed as it ended, before any kill and while its tab still holds it.
    auto listed = t.serve.call("list_terminal_logs").json();
    ASSERT_EQ(listed.size(), 2u) << listed;
    // Expects recovered to be true for the running session and false for the ended one, which
    // shows that the closing line is written at the shell's own exit and does not wait for the
    // tab.
    for (const auto& entry : listed) EXPECT_EQ(entry["recovered"], entry["session_id"] == "running") << entry;

    t.serve.process().terminate();
    EXPECT_EQ(t.serve.process().wait(10s), 0);
    for (const auto& log : logs_in(t.log_folder())) {
        std::string text = slurp(log);
        // The header names the session, which ties each file to its shell whatever order the
        // folder lists them in. The closing line must then be present for "ended" and absent for
        // "running", even after the program's exit.
        bool ended = text.find("# session: ended\n") != std::string::npos;
        EXPECT_EQ(text.find("\n# closed: ") != std::string::npos, ended) << text;
    }
}

TEST(PtyServe, CtrlCReachesTheShellWhileThePageIsBehind) {
    Terminal t;
    int slow = connect_idle_page(t);
    ASSERT_GE(slow, 0);

    // The page reads nothing, so no event could tell the test that the interrupt arrived; a file
    // made by the shell's trap can.
    fs::path marker = fs::path(t.home.path()) / "interrupted";
    ASSERT_EQ(t.spawn("flood").body, "null");
    // The first interrupt makes the file and puts the default action back. Until then the endless
    // loop keeps writing, so the output stays blocked while the key is sent.
    ASSERT_EQ(t.type("flood", fmt::format("trap 'touch {}; trap - INT' INT; while :; do echo flood; done\r", marker.string())).body,
              "null");
    // Long enough for the output to fill what the page may be behind by.
    std::this_thread::sleep_for(3s);
    // The file must not exist yet, otherwise finding it later would say nothing about the key.
    ASSERT_FALSE(fs::exists(marker));
    ASSERT_EQ(t.type("flood", "\x03").body, "null");
    auto until = std::chrono::steady_clock::now() + 10s;
    while (!fs::exists(marker) && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(fs::exists(marker)) << "the interrupt never reached the shell";
    ::close(slow);
}

TEST(PtyServe, ShellWaitsForASlowPageAndNothingIsLost) {
    Terminal t;
    int slow = connect_idle_page(t);
    ASSERT_GE(slow, 0);
    // Gives the program time to take up the connection, so that its cost falls into the baseline
    // and not into the growth measured below.
    std::this_thread::sleep_for(300ms);

    long before = rss_kib(t.serve.process().pid());
    ASSERT_EQ(t.spawn("flood").body, "null");
    // The octal \170 is the letter x. Writing it that way keeps x out of the typed line, so an
    // echo of the command adds nothing to the count of exactly 15,000,000. DONE-$((1+1)) likewise
    // differs from the DONE-2 that is waited for.
    ASSERT_EQ(t.type("flood", "stty -echo; head -c 15000000 /dev/zero | tr '\\0' '\\170'; echo; echo DONE-$((1+1))\r").body, "null");
    std::this_thread::sleep_for(4s);
    // An x travels as the decimal number 120 and a comma, four characters for one byte, which is
    // how 15 MB becomes 60 MB. Growth under 24 MiB is therefore possible only if most of it was
    // never taken from the shell.
    long during = rss_kib(t.serve.process().pid());
    // 15 MB of output is about 60 MB of events: held back, not queued.
    EXPECT_LT(during - before, 24 * 1024) << before << " -> " << during;

    // The page catches up: every byte arrives, in order, then the shell goes on.
    size_t xs = 0;
    bool done = false;
    std::string tail;
    // Holds received bytes that do not yet make a whole frame, since recv may cut the stream at
    // any point.
    std::string pending;
    char buffer[1 << 16];
    auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!done && std::chrono::steady_clock::now() < deadline) {
        ssize_t n = ::recv(slow, buffer, sizeof buffer, 0);
        // A closed connection (0) or an error (negative) ends the loop with done still false, so
        // the checks at the end report it.
        if (n <= 0) break;
        pending.append(buffer, static_cast<size_t>(n));
        size_t end;
        while ((end = pending.find("\n\n")) != std::string::npos) {
            std::string frame = pending.substr(0, end);
            pending.erase(0, end + 2);
            auto data = frame.find("data: ");
            // Searches within the frame rather than at its start, because the response header ends
            // in \r\n\r\n, which is no frame border here, and so stays attached to the first
            // frame. Frames of other events are dropped.
            if (frame.find("event: pty-data") == std::string::npos || data == std::string::npos) continue;
            auto first = frame.find('{', data);
            // Chunked transfer framing may sit between frames; the payload is one line.
            auto bytes = Json::parse(frame.substr(first, frame.find('\n', first) - first))["data"].get<std::vector<uint8_t>>();
            for (uint8_t b : bytes) {
                if (b == 'x') ++xs;
                tail.push_back(static_cast<char>(b));
            }
            // The last 64 bytes are carried over to the next frame, so a DONE-2 split between two
            // frames is still found, while 15 MB of x are not kept.
            if (tail.size() > 64) tail.erase(0, tail.size() - 64);
            done = tail.find("DONE-2") != std::string::npos;
        }
    }
    ::close(slow);
    EXPECT_TRUE(done);
    // An exact count catches both lost and repeated bytes.
    EXPECT_EQ(xs, 15'000'000u);
}

TEST(PtyServe, ShellEnvironmentComesFromHomeOnly) {
    Terminal t;
    // B is written before A, A is quoted, and K is exported only inside a function. The replies
    // must sort by name, drop the quotes and list K both among all variables and under its
    // function.
    std::ofstream(fs::path(t.home.path()) / ".bashrc") << "export B=2\nexport A='1'\nwork() {\n  export K=v\n}\n";
    EXPECT_EQ(t.serve.call("get_shell_env_vars").json(), Json::parse(R"([["A","1"],["B","2"],["K","v"]])"));
    EXPECT_EQ(t.serve.call("parse_shell_functions").body, R"([{"name":"work","env_vars":[["K","v"]]}])");
}

namespace {

// A zombie counts as ended: whoever adopted it may be slow to reap it.
bool still_running(pid_t pid) {
    std::string stat = slurp(fmt::format("/proc/{}/stat", pid));
    // The state letter stands two places behind the closing bracket of the command name: in "4711
    // (sleep) S 1" the bracket is at 11 and S at 13. The last bracket is taken because a name may
    // contain one itself. An empty text, from a process that is gone, counts as ended.
    auto close_paren = stat.rfind(')');
    return close_paren != std::string::npos && close_paren + 2 < stat.size() && stat[close_paren + 2] != 'Z';
}

// Starts jobs that ignore the hang-up in session `id` and returns their pids.
std::vector<pid_t> start_deaf_jobs(Terminal& t, EventStream& events, const std::string& id) {
    // ASSERT macros return without a value and cannot be used in a function that returns one, so
    // failures are only recorded here and the caller must check the size of the list.
    EXPECT_EQ(t.spawn(id).body, "null");
    // A subshell job of its own group, and nohup in the shell's foreground group.
    EXPECT_EQ(t.type(id, "(trap '' HUP; exec sleep 300) & echo DEAF=$!; nohup sleep 300 >/dev/null 2>&1 & echo DEAF=$!\r")
                  .body,
              "null");
    std::vector<pid_t> pids;
    events.wait_until(
        [&](auto& ev) {
            static const std::regex printed(R"(DEAF=(\d+)\r)");
            auto out = output_of(ev, id);
            // The predicate runs again over all events so far, so the list is emptied first;
            // otherwise the first pid would be counted twice when the second one arrives.
            pids.clear();
            for (std::sregex_iterator it(out.begin(), out.end(), printed), end; it != end; ++it)
                pids.push_back(std::stoi((*it)[1]));
            return pids.size() == 2;
        },
        10s);
    return pids;
}

// The processes are looked at before the clock, so jobs that are already gone pass even with a
// bound of zero.
bool all_end_within(const std::vector<pid_t>& pids, std::chrono::milliseconds bound) {
    auto until = std::chrono::steady_clock::now() + bound;
    for (;;) {
        bool any = false;
        for (pid_t p : pids) any = any || still_running(p);
        if (!any) return true;
        if (std::chrono::steady_clock::now() > until) break;
        std::this_thread::sleep_for(20ms);
    }
    // Jobs that outlived the bound are killed here, so a failing test does not leave them sleeping
    // for up to 300 seconds.
    for (pid_t p : pids) ::kill(p, SIGKILL);
    return false;
}

}  // namespace

TEST(PtyServe, JobsThatIgnoreTheHangUpEndWithTheirTerminal) {
    enum class End { Kill, Exit };
    // Each way of ending gets a new program and new jobs, since the second one takes the whole
    // program down.
    for (End end : {End::Kill, End::Exit}) {
        Terminal t;
        EventStream events(t.serve.base_url(), t.serve.token());
        ASSERT_TRUE(events.wait_connected(10s));
        auto pids = start_deaf_jobs(t, events, "deaf");
        ASSERT_EQ(pids.size(), 2u);
        if (end == End::Kill) {
            EXPECT_EQ(t.serve.call("pty_kill", {{"sessionId", "deaf"}}).body, "null");
        } else {
            t.serve.process().terminate();
            EXPECT_EQ(t.serve.process().wait(10s), 0);
        }
        EXPECT_TRUE(all_end_within(pids, 2s)) << (end == End::Kill ? "pty_kill" : "exit");
    }
}

namespace {

// Gives the text of the session's first failure event, or nothing when there was none; how often
// it was told has to be counted separately.
std::optional<std::string> log_failure_of(const std::vector<ServedEvent>& events, const std::string& id) {
    for (const auto& e : events)
        if (e.name == "pty-log-failed" && e.payload["session_id"] == id) return e.payload["error"].get<std::string>();
    return std::nullopt;
}

}  // namespace

// A session log that cannot be made, or stops taking bytes (a full data
// folder), is told to the page once; the terminal goes on showing everything.
TEST(PtyServe, ALogThatCannotBeWrittenIsToldAndTheSessionGoesOn) {
    struct Case {
        const char* what;
        // The words after an `sh -c` script become $0 and $@, so `exec "$0" "$@"` puts the given
        // program in the shell's place with the limit in force. Ignoring XFSZ also survives the
        // exec: a write past the limit then fails with error 27 instead of ending the process.
        std::vector<std::string> launcher;  // how the program is started
        bool log_folder_is_a_file;
        std::string error;  // what the event says
    };
    const Case cases[] = {
        {"the log cannot be made", {}, true, "Failed to create log file: Not a directory (os error 20)"},
        // 16 blocks of 512 bytes: the log's first few KiB go in, the rest is refused.
        {"the log stops taking bytes", {"/bin/sh", "-c", "trap '' XFSZ; ulimit -f 16 && exec \"$0\" \"$@\""}, false,
         "File too large (os error 27)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Terminal is not used because it starts the program as soon as it is built, without a
        // launcher and before the obstacle below could be put in place.
        TempDir data, home;
        if (c.log_folder_is_a_file) {
            fs::create_directories(fs::path(data.path()) / "velsor");
            // A regular file where the folder belongs makes opening a path below it fail with "Not
            // a directory", the error 20 expected above.
            std::ofstream(fs::path(data.path()) / "velsor" / "terminal-logs") << "a file";
        }
        ServeInstance serve(VELSOR_BINARY, {},
                            {{"LOCALAPPDATA", data.path()}, {"HOME", home.path()}, {"SHELL", "/bin/bash"},
                             {"PS1", std::nullopt}, {"GSETTINGS_BACKEND", "memory"}},
                            {}, c.launcher);
        ASSERT_TRUE(serve.started()) << serve.process().stderr_text();
        EventStream events(serve.base_url(), serve.token());
        ASSERT_TRUE(events.wait_connected(10s));
        ASSERT_EQ(serve.call("pty_spawn", {{"cwd", home.path()}, {"sessionId", "s"}}).body, "null");
        // 20000 bytes are more than twice the 8192 that 16 blocks of 512 allow, so the second case
        // is sure to pass its limit.
        const std::string line = "stty -echo; head -c 20000 /dev/zero | tr '\\0' x; echo; echo after-v9x7\r";
        ASSERT_EQ(serve.call("pty_write", {{"sessionId", "s"}, {"data", std::vector<uint8_t>(line.begin(), line.end())}}).body,
                  "null");
        ASSERT_TRUE(events.wait_until([](auto& ev) { return output_of(ev, "s").find("after-v9x7") != std::string::npos; }, 15s));
        ASSERT_TRUE(events.wait_until([](auto& ev) { return log_failure_of(ev, "s").has_value(); }, 10s));
        EXPECT_EQ(log_failure_of(events.events(), "s"), c.error);
        size_t told = 0;
        for (const auto& e : events.events()) told += e.name == "pty-log-failed";
        EXPECT_EQ(told, 1u) << "told once, not at every write";
        EXPECT_EQ(serve.call("pty_kill", {{"sessionId", "s"}}).body, "null");
    }
}

// A log stops growing at its 10 MiB cap while the session goes on: the page
// is told so once, in words of its own (not as a failure to write), and a
// log under its cap is told nothing.
TEST(PtyServe, ALogReachingItsCapIsToldOnce) {
    struct Case {
        const char* what;
        uint64_t output_bytes;
        bool told;
    };
    // The cap is 10 x 1024 x 1024 = 10,485,760 bytes. The second case goes 114,240 bytes beyond
    // it, enough for several refused chunks and so for a repeated message to show.
    const Case cases[] = {
        {"a log under its cap", 200'000, false},
        {"a log past its cap", 10'600'000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Terminal t;
        ASSERT_TRUE(t.serve.started()) << t.serve.process().stderr_text();
        EventStream events(t.serve.base_url(), t.serve.token());
        ASSERT_TRUE(events.wait_connected(10s));
        ASSERT_EQ(t.spawn("s").body, "null");
        ASSERT_EQ(t.type("s", fmt::format("stty -echo; head -c {} /dev/zero | tr '\\0' x; exit\r", c.output_bytes)).body,
                  "null");
        // The shell ends by itself once all of it is shown; nothing is told after that.
        ASSERT_TRUE(events.wait_until([](auto& ev) { return has_exit(ev, "s"); }, 120s));
        std::vector<Json> told;
        for (const auto& e : events.events())
            if (e.name == "pty-log-failed") told.push_back(e.payload);
        if (!c.told) {
            EXPECT_TRUE(told.empty()) << told.front().dump();
        } else {
            ASSERT_EQ(told.size(), 1u) << "told once, not at every refused chunk";
            // The whole payload is compared: limit_reached is what lets the page tell a full log
            // from a failed write, which arrives under the same event name.
            EXPECT_EQ(told[0], (Json{{"session_id", "s"}, {"error", "Log file size limit exceeded"}, {"limit_reached", true}}));
        }
        auto logs = logs_in(t.log_folder());
        ASSERT_EQ(logs.size(), 1u);
        const uint64_t size = fs::file_size(logs[0]);
        EXPECT_LE(size, 10'485'760u + 64u) << "the cap and the closing line";
        // Below the cap nothing may be cut, and the header comes on top, so the file has to be
        // larger than the output alone.
        if (!c.told) EXPECT_GT(size, c.output_bytes);
    }
}
