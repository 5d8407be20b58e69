// The Python runtime through the real program in --serve mode: the two
// commands, and run_python called by a loopback model in a chat.

#include "support/chat_fake.hpp"
#include "support/event_stream.hpp"
#include "support/serve_process.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

namespace {

using namespace velsor::test;
using nlohmann::json;
using namespace std::chrono_literals;
namespace stdfs = std::filesystem;

// data/velsor/python-standalone/bin/python3 → the machine's python3.
std::string place_machine_python(const std::string& data) {
    stdfs::path runtime = stdfs::path(data) / "velsor" / "python-standalone";
    stdfs::create_directories(runtime / "bin");
    stdfs::create_symlink("/usr/bin/python3", runtime / "bin" / "python3");
    // Opening the stream already creates the empty marker file. The path returned below is the one
    // check_python_env has to report.
    std::ofstream(runtime / ".packages-installed").flush();
    return (runtime / "bin" / "python3").string();
}

std::string sse(const json& chunk) { return "data: " + chunk.dump() + "\n\n"; }

// Puts every call into one chunk, in the order of `codes`, with ids call0, call1 and so on. The
// arguments are JSON text inside the JSON, hence the inner dump(): code "x" travels as the string
// {"code":"x"}.
json tool_calls_reply(const std::vector<std::string>& codes) {
    json calls = json::array();
    for (size_t i = 0; i < codes.size(); ++i) {
        calls.push_back({{"index", i},
                         {"id", "call" + std::to_string(i)},
                         {"function", {{"name", "run_python"}, {"arguments", json{{"code", codes[i]}}.dump()}}}});
    }
    json chunk = {{"choices", {{{"delta", {{"tool_calls", calls}}}, {"finish_reason", "tool_calls"}}}}};
    return {{"status", 200}, {"body", sse(chunk)}};
}

// Scripted after tool_calls_reply, for the request that follows the tool results; a stop without
// calls ends the run.
json stop_reply() {
    json chunk = {{"choices", {{{"delta", {{"content", "done"}}}, {"finish_reason", "stop"}}}}};
    return {{"status", 200}, {"body", sse(chunk)}};
}

// Members are built in this order and destroyed in reverse: the server's environment needs the
// folders, and the event stream needs the server's address and token, so neither can move up. temp
// is a folder of its own so that a test can ask whether a run left something there.
struct ChatBench {
    TempDir data, temp, workspace;
    ChatFake model;
    ServeInstance server{VELSOR_BINARY, {}, {{"LOCALAPPDATA", data.path()}, {"HOME", data.path()}, {"TMPDIR", temp.path()}}};
    EventStream events{server.base_url(), server.token()};

    json chat_args(const std::string& session) {
        return {{"sessionId", session},
                {"messages", json::array({{{"role", "user"}, {"content", "compute"}}})},
                {"config", {{"api_url", model.url()}, {"api_key", "k"}, {"model", "m"}, {"temperature", 1}, {"max_tokens", 99}}},
                {"deepMode", false},
                {"cwd", workspace.path()}};
    }

    // Answers the run's questions in order, each as soon as it is asked; gives
    // the code each question showed and the optional field that named it.
    std::vector<std::pair<std::string, std::string>> answer(const std::vector<bool>& approvals) {
        std::vector<std::pair<std::string, std::string>> shown;
        for (bool approved : approvals) {
            json question;
            bool asked = events.wait_until(
                [&](auto& seen) {
                    // Each call of this check walks the whole event list again, so it has to skip
                    // what was answered before: with one entry in `shown`, the first shell-confirm
                    // has count 0 and is passed over, and the second has count 1 and becomes the
                    // question.
                    size_t count = 0;
                    for (auto& e : seen) {
                        if (e.name == "shell-confirm" && count++ == shown.size()) question = e.payload;
                    }
                    return !question.is_null();
                },
                20s);
            EXPECT_TRUE(asked) << "question " << shown.size() + 1;
            // Without a question there is nothing to answer, and going on would wait up to another
            // 20 seconds for each approval left.
            if (!asked) break;
            shown.emplace_back(question["command"], question.value("kind", ""));
            server.call("shell_confirm_response", {{"approved", approved}, {"requestId", question["id"]}});
        }
        return shown;
    }

    // The tool results of the session's run, once its "done" event has arrived.
    std::vector<std::string> tool_results(const std::string& session) {
        // The outcome of the wait is not checked: after 10 seconds without "done" the results so
        // far are returned, and it is left to the caller's comparison to show a gap.
        events.wait_until(
            [&](auto& seen) {
                for (auto& e : seen) {
                    if (e.name == "ai-stream" && e.payload["session_id"] == session && e.payload["event_type"] == "done")
                        return true;
                }
                return false;
            },
            10s);
        std::vector<std::string> results;
        for (auto& e : events.events()) {
            if (e.name != "ai-stream" || e.payload["session_id"] != session) continue;
            if (e.payload["event_type"] == "tool_result") {
                // The content of a tool_result is itself JSON text, so it is parsed once more to
                // reach the result.
                results.push_back(json::parse(e.payload["content"].get<std::string>())["result"]);
            }
        }
        return results;
    }
};

TEST(PythonServe, TheCommandsSeeTheRuntimeAndAPreloadOfAnInstalledOneDoesNothing) {
    TempDir data;
    ServeInstance server(VELSOR_BINARY, {}, {{"LOCALAPPDATA", data.path()}, {"HOME", data.path()}});
    ASSERT_TRUE(server.started()) << server.process().stderr_text();
    EventStream events(server.base_url(), server.token());
    ASSERT_TRUE(events.wait_connected(5s));

    auto absent = server.call("check_python_env");
    EXPECT_EQ(absent.status, 200);
    EXPECT_EQ(absent.body, R"({"installed":false,"path":null})");

    // The server is already running when the runtime is put in place, so the two checks also show
    // that it does not hold on to its first answer.
    const std::string exe = place_machine_python(data.path());
    auto present = server.call("check_python_env");
    EXPECT_EQ(present.body, json({{"installed", true}, {"path", exe}}).dump());

    auto preload = server.call("preload_python_env");
    EXPECT_EQ(preload.status, 200);
    EXPECT_EQ(preload.body, "null");
    server.call("check_python_env");  // a reply after the preload's line on standard error
    // Gives an unwanted progress event time to arrive; without the wait the loop could look too
    // early and pass.
    std::this_thread::sleep_for(200ms);
    for (auto& e : events.events()) EXPECT_NE(e.name, "python-setup-progress");
    server.process().terminate();
    EXPECT_NE(server.process().stderr_text().find("[python] already installed, skip preload\n"), std::string::npos);
}

TEST(PythonServe, AModelRunsPythonInTheWorkspaceAndReadsEachOutcome) {
    ChatBench bench;
    ASSERT_TRUE(bench.model.started());
    ASSERT_TRUE(bench.server.started()) << bench.server.process().stderr_text();
    ASSERT_TRUE(bench.events.wait_connected(5s));
    place_machine_python(bench.data.path());
    bench.model.script(json::array(
        {tool_calls_reply({"print(open('note.txt', 'w').write('abc'))",
                           "raise KeyError('missing')",
                           "sys.stdout.buffer.write(b'out\\xff')\nsys.stderr.buffer.write(b'err\\xff')",
                           "import subprocess"}),
         stop_reply()}));

    // The ai_chat call returns only after the run is over, and the run waits for answers, so it
    // goes on a thread of its own while this one answers. Called directly, it would wait for
    // approvals that nobody gives.
    auto chat = std::async(std::launch::async, [&] { return bench.server.call("ai_chat", bench.chat_args("py-1")); });
    bench.answer({true, true, true});  // the screen refuses the fourth unasked
    auto reply = chat.get();
    EXPECT_EQ(reply.status, 200) << reply.body;
    auto results = bench.tool_results("py-1");
    ASSERT_EQ(results.size(), 4u);
    EXPECT_EQ(results[0], "3\n");
    EXPECT_TRUE(results[1].starts_with("Python execution failed:\nTraceback")) << results[1];
    EXPECT_NE(results[1].find("File \"<script>\", line 32"), std::string::npos) << results[1];
    // The byte 0xFF is not valid UTF-8: in the output it becomes U+FFFD, the three bytes EF BF BD,
    // but in the error text a plain question mark.
    EXPECT_EQ(results[2], "out\xEF\xBF\xBD\n[stderr]: err?");
    EXPECT_EQ(results[3], "Code blocked for security: Module 'subprocess' is not allowed for security reasons");
    std::ifstream note(bench.workspace.path() + "/note.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(note), {}), "abc");
    EXPECT_TRUE(stdfs::is_empty(bench.temp.path()));
}

TEST(PythonServe, ASixtySecondSleepEndsAtTheThirtySecondLimit) {
    ChatBench bench;
    ASSERT_TRUE(bench.server.started()) << bench.server.process().stderr_text();
    ASSERT_TRUE(bench.events.wait_connected(5s));
    place_machine_python(bench.data.path());
    bench.model.script(json::array({tool_calls_reply({"import time\ntime.sleep(60)"}), stop_reply()}));

    auto chat = std::async(std::launch::async, [&] { return bench.server.call("ai_chat", bench.chat_args("py-2")); });
    bench.answer({true});
    // The clock starts a moment after the approval, hence 29 and not 30 seconds as the lower bound
    // below; the upper bound stays under the 60 seconds the script would sleep by itself.
    const auto started = std::chrono::steady_clock::now();
    auto reply = chat.get();
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(bench.tool_results("py-2"),
              std::vector<std::string>{"Python execution timed out (30s limit). The process has been terminated."});
    EXPECT_GE(took, 29s);
    EXPECT_LT(took, 45s);
    EXPECT_TRUE(stdfs::is_empty(bench.temp.path()));
}

TEST(PythonServe, TheUserSeesTheCodeAsItWillRunAndADenialRunsNothing) {
    ChatBench bench;
    ASSERT_TRUE(bench.server.started()) << bench.server.process().stderr_text();
    ASSERT_TRUE(bench.events.wait_connected(5s));
    place_machine_python(bench.data.path());
    // The right-to-left override at the end can change how the line is displayed, so the question
    // has to carry it unchanged for the comparison below to hold.
    const std::string denied = "open('denied.txt', 'w').write('x')  # \u202e";
    const std::string allowed = "open('allowed.txt', 'w').write('y')\nprint('written')";
    bench.model.script(json::array({tool_calls_reply({denied, allowed}), stop_reply()}));

    auto chat = std::async(std::launch::async, [&] { return bench.server.call("ai_chat", bench.chat_args("py-3")); });
    // Denying first and allowing second shows that a refusal ends only its own call: the next one
    // is still asked and run.
    auto shown = bench.answer({false, true});
    EXPECT_EQ(chat.get().status, 200);
    using Shown = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(shown, (Shown{{denied, "python"}, {allowed, "python"}}));
    EXPECT_EQ(bench.tool_results("py-3"), (std::vector<std::string>{"Command denied by user.", "written\n"}));
    EXPECT_FALSE(stdfs::exists(bench.workspace.path() + "/denied.txt"));
    EXPECT_EQ(read_whole_file(bench.workspace.path() + "/allowed.txt"), "y");
    EXPECT_TRUE(stdfs::is_empty(bench.temp.path())) << "a denied run writes no script file either";
}

}  // namespace
