// ai_chat through the real command table against the scripted loopback chat
// service: the events the page receives, the requests the service receives,
// and every way a run ends, including those a silent service would cause.

#include "ai/engine/chat_stream.hpp"
#include "ai/engine/engine_module.hpp"
#include "ai/engine/run_control.hpp"
#include "ai/tool/tool.hpp"
#include "ai/records/ai_arguments.hpp"
#include "support/call_helpers.hpp"
#include "support/chat_fake.hpp"
#include "support/fake_shell.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

using namespace velsor;
using namespace velsor::ai;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// The page as the run sees it: every event, in order.
class RecordingShell : public test::FakeShell {
public:
    // Parses the payload before storing it, so a payload that is not valid JSON throws here, in
    // the emitting call, instead of surfacing later in a test's comparison.
    void emit_json(const std::string& event, std::string payload) override {
        std::lock_guard lock(m_mutex);
        m_events.push_back({event, json::parse(payload)});
        m_changed.notify_all();
    }
    // Returns a copy taken under the lock, so a test can walk the events while a run on another
    // thread goes on adding to them.
    std::vector<std::pair<std::string, json>> events() {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    // The stream events as "type:content" lines.
    std::vector<std::string> stream() {
        // Keeps only "ai-stream" events, so others such as "skill-changed" do not shift the
        // positions the tests compare. Both fields must be strings, or get throws.
        std::vector<std::string> out;
        for (auto& [name, payload] : events()) {
            if (name == "ai-stream") out.push_back(payload["event_type"].get<std::string>() + ":" + payload["content"].get<std::string>());
        }
        return out;
    }
    // Blocks until the test holds for the events so far or the timeout passes, and returns the
    // test's last value. The test runs with the mutex held, so it must look only at the vector it
    // is given: calling events() or stream() from inside it would lock the same mutex twice.
    bool wait_for(const std::function<bool(const std::vector<std::pair<std::string, json>>&)>& test,
                  std::chrono::milliseconds timeout = 10s) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return test(m_events); });
    }

private:
    // Guards m_events, which the emitting side writes and the test thread reads.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::pair<std::string, json>> m_events;
};

// Puts both its argument and the working directory in the result, so one string shows that each
// reached the tool: {"text":"x"} with cwd "/w" gives "echo:x cwd=/w", and an empty cwd gives
// "echo:x cwd=".
struct EchoTool : Tool {
    std::string name() const override { return "echo"; }
    std::string description() const override { return "Echoes its text"; }
    json parameters() const override { return {{"type", "object"}}; }
    ToolOutcome execute(const json& args, ToolContext& context) override {
        // Must come before the value() call below, which throws on a null json.
        if (args.is_null()) return tool_failure(ToolError::Kind::MissingArgument, "text");
        return "echo:" + args.value("text", std::string()) + " cwd=" + context.cwd;
    }
};

// The sleep looks at nothing in its context, so a cancel cannot shorten it from inside. The 1500
// ms are long enough for the cancel test to strike while the tool is running, and stay below the
// 2500 ms that test allows for the end.
struct SlowTool : Tool {
    std::string name() const override { return "slow"; }
    std::string description() const override { return "Takes its time"; }
    json parameters() const override { return {{"type", "object"}}; }
    ToolOutcome execute(const json&, ToolContext&) override {
        std::this_thread::sleep_for(1500ms);
        return "slow done";
    }
};

// Produces 5000 lines, "entry-0.md" to "entry-4999.md", 68,890 bytes in all. The preview test
// counts on both the number of lines and the name it is registered under.
struct BigTool : Tool {
    std::string name() const override { return "list_directory"; }
    std::string description() const override { return "A stand-in with a huge listing"; }
    json parameters() const override { return {{"type", "object"}}; }
    ToolOutcome execute(const json&, ToolContext&) override {
        std::string out;
        for (int i = 0; i < 5000; ++i) out += "entry-" + std::to_string(i) + ".md\n";
        return out;
    }
};

// One server-sent event. The blank line ends it, and dump() without an indent puts no raw line
// feed in the JSON, so the data stays on a single line.
std::string sse(const json& chunk) { return "data: " + chunk.dump() + "\n\n"; }
// Gives {"choices":[{"delta":{"content":text}}]}. The extra pair of braces is what makes "choices"
// an array of one object; with one pair fewer it would be an object.
std::string delta(const std::string& text) { return sse({{"choices", {{{"delta", {{"content", text}}}}}}}); }
std::string finish(const std::string& reason) { return sse({{"choices", {{{"delta", json::object()}, {"finish_reason", reason}}}}}); }
// One tool-call fragment. The index is the call's place in the assistant's message, whatever order
// the chunks arrive in.
std::string call_chunk(int index, const std::string& id, const std::string& name, const std::string& args) {
    return sse({{"choices",
                 {{{"delta",
                    {{"tool_calls", {{{"index", index}, {"id", id}, {"function", {{"name", name}, {"arguments", args}}}}}}}}}}}});
}

// Two lowercase digits per byte. The loop variable has to be unsigned: where char is signed, a
// byte from 0x80 up would shift to a negative number and index before the table. The byte 0xE4
// gives "e4".
std::string hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Pieces travel as hex, so that one may end inside a character.
json stream_reply(std::vector<std::string> pieces, json extra = json::object()) {
    json reply = {{"status", 200}, {"headers", {{"Content-Type", "text/event-stream"}}}, {"pieces", json::array()}};
    for (auto& p : pieces) reply["pieces"].push_back({{"data", hex(p)}, {"encoding", "hex"}});
    // Written last, so a key in extra replaces the default of the same name. The tests use it to
    // drop the length and to choose how the connection ends.
    for (auto& [k, v] : extra.items()) reply[k] = v;
    return reply;
}

// Gives each test its own service, page and application, and runs commands through the
// application's command table. Tests that run several cases share one page across them, so they
// look only at the last event or at those added since the case began.
class ChatCommand : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fake.started());
        install_records(app.commands());
        // All three bounds are 2 s, so the tests with a silent service end in seconds. Tests that
        // must not be ended by a bound need an application of their own, as the cancel test has.
        engine::install(app, ChatLimits{2s, 2s, 2s});
        // These three are all the tools the default mode offers; the first test counts exactly 3
        // in the request, so registering another here means changing that number.
        auto& tools = app.states().get<AiToolRegistryState>().registry();
        tools.register_tool(std::make_shared<EchoTool>());
        tools.register_tool(std::make_shared<SlowTool>());
        tools.register_tool(std::make_shared<BigTool>());
        app.attach_shell(&shell);
    }
    // Runs before the members are destroyed, so a run still going gets up to 10 s to finish while
    // the page and the service it uses exist.
    void TearDown() override {
        app.commands().begin_shutdown();
        app.commands().join_for(10s);
    }

    // A valid ai_chat request for session "s1". The slashes at the end of the address are
    // deliberate: the first test expects the path "/v1/chat/completions", so they have to be
    // trimmed before the rest is added. Keys in extra replace top-level ones whole; a test that
    // changes a single config entry edits the returned object instead.
    json args(json messages, json extra = json::object()) {
        json a = {{"sessionId", "s1"},
                  {"messages", messages},
                  {"config", {{"api_url", fake.url() + "/v1///"}, {"api_key", "sk-test"}, {"model", "m"},
                              {"temperature", 0.5}, {"max_tokens", 64}}},
                  {"deepMode", false}};
        for (auto& [k, v] : extra.items()) a[k] = v;
        return a;
    }
    static json user(const std::string& text) { return json::array({{{"role", "user"}, {"content", text}}}); }

    // Waits for the command's answer. Tests check answered before result where a run might hang,
    // which tells a timeout from a run that ended with an error.
    test::Answer chat(json a, std::chrono::milliseconds timeout = 20s) {
        return test::call(app.commands(), "ai_chat", a, timeout);
    }

    // The order matters: members are destroyed last to first, so the application goes before the
    // page it was given a pointer to and before the service it talks to.
    test::ChatFake fake;
    RecordingShell shell;
    Application app;
};

TEST_F(ChatCommand, AnAnswerStreamedInPiecesArrivesAsDeltasAndEndsWithDone) {
    std::string text = delta("你好") + delta("，世界");
    // Pieces cut inside a character and inside a line.
    fake.script(json::array({stream_reply({text.substr(0, 40), text.substr(40, 7), text.substr(47), finish("stop"),
                                           "data: [DONE]\n\n"})}));
    auto answer = chat(args(json::array({{{"role", "system"}, {"content", "S"}}, {{"role", "user"}, {"content", "hi"}}})));
    ASSERT_TRUE(answer.answered);
    ASSERT_TRUE(answer.result) << answer.result.error();
    // The command itself answers with JSON null; the text reaches the page only through the
    // events, and the final "done" repeats all the deltas joined.
    EXPECT_EQ(*answer.result, "null");
    EXPECT_EQ(shell.stream(), (std::vector<std::string>{"delta:你好", "delta:，世界", "done:你好，世界"}));

    auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["path"], "/v1/chat/completions");
    json body = json::parse(requests[0]["body"].get<std::string>());
    EXPECT_EQ(body["messages"][0]["content"], "\n\nS") << "the default mode's empty prompt and two line feeds";
    EXPECT_EQ(body["stream"], true);
    EXPECT_EQ(body["tools"].size(), 3u);
    // Looks through all the headers, since the client sends others too and their order is not part
    // of the test.
    bool bearer = false;
    for (auto& h : requests[0]["headers"]) bearer |= h[0] == "Authorization" && h[1] == "Bearer sk-test";
    EXPECT_TRUE(bearer);
}

TEST_F(ChatCommand, ToolRoundsReportEachCallAndSendTheResultsBack) {
    // The fragment with index 1 is sent before the one with index 0, yet the calls are expected in
    // index order, c1 then c2. The unknown tool "nope" does not end the run: its failure becomes
    // the result text, so the model is told and a second round follows.
    fake.script(json::array({
        stream_reply({delta("Let me look."), call_chunk(1, "c2", "nope", ""), call_chunk(0, "c1", "echo", R"({"text":"x"})"),
                      finish("tool_calls")}),
        stream_reply({delta("Done."), finish("stop")}),
    }));
    auto answer = chat(args(user("hi"), {{"cwd", "/w"}}));
    ASSERT_TRUE(answer.result) << answer.result.error();
    auto events = shell.stream();
    // The closing "done" carries the last round's text alone, "Done.", and not the "Let me look."
    // of the first round.
    std::vector<std::string> expected = {
        "delta:Let me look.",
        R"(tool_call:{"arguments":"{\"text\":\"x\"}","id":"c1","name":"echo"})",
        R"(tool_result:{"id":"c1","name":"echo","result":"echo:x cwd=/w"})",
        R"(tool_call:{"arguments":"","id":"c2","name":"nope"})",
        R"(tool_result:{"id":"c2","name":"nope","result":"Tool error: Execution failed: Unknown tool: nope"})",
        "delta:Done.",
        "done:Done.",
    };
    EXPECT_EQ(events, expected);

    auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 2u);
    json second = json::parse(requests[1]["body"].get<std::string>());
    auto& messages = second["messages"];
    ASSERT_EQ(messages.size(), 4u) << messages.dump();
    EXPECT_EQ(messages[0]["role"], "user") << "no system message: nothing is added";
    // Comparing dumped text works because nlohmann's default object keeps its keys sorted, so
    // "content" comes before "role" however the message was built.
    EXPECT_EQ(messages[1].dump(),
              R"({"content":"Let me look.","role":"assistant","tool_calls":[{"function":{"arguments":"{\"text\":\"x\"}","name":"echo"},"id":"c1","type":"function"},{"function":{"arguments":"","name":"nope"},"id":"c2","type":"function"}]})")
        << "the user message, the assistant's request, then one tool message per call";
    EXPECT_EQ(messages[2].dump(), R"({"content":"echo:x cwd=/w","role":"tool","tool_call_id":"c1"})");
}

// Each failure must show up twice with the same words: as the command's error and as the last
// "error:" event. A 200 answer counts as a failure too when its stream or its plain body holds an
// error object, which is then quoted as JSON. In the Latin-1 case the single byte e9 has to come
// out as the two UTF-8 bytes C3 A9, and 599 shows the text used for a status without a known
// reason.
TEST_F(ChatCommand, FailuresEndTheRunWithTheirText) {
    struct Case {
        const char* label;
        json reply;
        std::string error;
    } cases[] = {
        {"401", {{"status", 401}, {"body", R"({"error":"bad key"})"}}, R"(API error (401 Unauthorized): {"error":"bad key"})"},
        {"500 latin-1",
         {{"status", 500}, {"headers", {{"Content-Type", "text/plain; charset=ISO-8859-1"}}},
          {"pieces", {{{"data", "636166e9"}, {"encoding", "hex"}}}}},
         "API error (500 Internal Server Error): caf\xC3\xA9"},
        {"599", {{"status", 599}, {"body", ""}}, "API error (599 <unknown status code>): "},
        {"error object", stream_reply({sse({{"error", {{"message", "quota"}}}})}),
         R"(API error (200 OK): {"message":"quota"})"},
        {"plain error body", {{"status", 200}, {"body", R"({"error":{"code":1}})"}}, R"(API error (200 OK): {"code":1})"},
    };
    for (auto& c : cases) {
        // Clears what the previous case left in the service. The page is not cleared, which is why
        // only its last event is compared.
        fake.reset();
        fake.script(json::array({c.reply}));
        auto answer = chat(args(user("hi")));
        ASSERT_TRUE(answer.answered) << c.label;
        ASSERT_FALSE(answer.result) << c.label;
        EXPECT_EQ(answer.result.error(), c.error) << c.label;
        EXPECT_EQ(shell.stream().back(), "error:" + c.error) << c.label;
    }
}

// A reply is whole once a finish reason or "[DONE]" came, or when it was sent
// as one chat-completions object; a body that stops before either is no answer.
TEST_F(ChatCommand, OnlyAFinishedReplyEndsWithDone) {
    // The first text is expected once something usable arrived, tool-call fragments included; the
    // second when the body was empty. The page gets them with "Stream read error: " in front, the
    // command's error is the bare text.
    const std::string cut_after_text =
        "The reply ended before the service finished it (no finish reason, no [DONE]). The text above is all that "
        "arrived; send your message again to get the whole answer.";
    const std::string cut_before_text =
        "The reply ended before the service sent an answer (no finish reason, no [DONE]). Send your message again; if "
        "this goes on, check the service address.";
    // Builds a reply sent as one JSON object, with "message" where a stream has "delta". The
    // parameter finish hides the helper of the same name inside the lambda.
    auto whole = [](json message, const char* finish) {
        json reply = {{"choices", {{{"index", 0}, {"message", message}, {"finish_reason", finish}}}}};
        return json{{"status", 200}, {"headers", {{"Content-Type", "application/json"}}}, {"body", reply.dump()}};
    };
    json whole_call = whole({{"role", "assistant"},
                             {"content", nullptr},
                             {"tool_calls", {{{"id", "c1"}, {"type", "function"},
                                              {"function", {{"name", "echo"}, {"arguments", R"({"text":"w"})"}}}}}}},
                            "tool_calls");
    // One run per case: the replies the service gives in turn, and exactly the stream events that
    // run may add. In "cut mid-line" the last line never ends, so its "lo" must not reach the
    // page.
    struct Case {
        const char* label;
        json replies;
        std::vector<std::string> stream;
        std::optional<std::string> error;  // the run's error; none: it ended with "done"
    } cases[] = {
        {"cut after text", json::array({stream_reply({delta("Hel"), delta("lo")})}),
         {"delta:Hel", "delta:lo", "error:Stream read error: " + cut_after_text}, cut_after_text},
        {"cut mid-line", json::array({stream_reply({delta("Hel"), R"(data: {"choices":[{"delta":{"content":"lo)"})}),
         {"delta:Hel", "error:Stream read error: " + cut_after_text}, cut_after_text},
        {"cut after tool-call fragments", json::array({stream_reply({call_chunk(0, "c1", "echo", "{")})}),
         {"error:Stream read error: " + cut_after_text}, cut_after_text},
        {"empty body", json::array({stream_reply({})}), {"error:Stream read error: " + cut_before_text}, cut_before_text},
        {"finish reason without [DONE]", json::array({stream_reply({delta("Hi"), finish("stop")})}),
         {"delta:Hi", "done:Hi"}, std::nullopt},
        {"[DONE] without finish reason", json::array({stream_reply({delta("Hi"), "data: [DONE]\n\n"})}),
         {"delta:Hi", "done:Hi"}, std::nullopt},
        {"whole reply with text", json::array({whole({{"role", "assistant"}, {"content", "Whole answer"}}, "stop")}),
         {"delta:Whole answer", "done:Whole answer"}, std::nullopt},
        {"whole error body",
         json::array({{{"status", 200}, {"headers", {{"Content-Type", "application/json"}}},
                       {"body", R"({"error":{"message":"model not found"}})"}}}),
         {R"(error:API error (200 OK): {"message":"model not found"})"}, R"(API error (200 OK): {"message":"model not found"})"},
        {"JSON that is no reply", json::array({{{"status", 200}, {"body", R"({"object":"list","data":[]})"}}}),
         {"error:API error (200 OK): the answer is neither an event stream nor a chat reply"},
         "API error (200 OK): the answer is neither an event stream nor a chat reply"},
        {"whole reply with a tool call",
         json::array({whole_call, whole({{"role", "assistant"}, {"content", "Echoed."}}, "stop")}),
         {R"(tool_call:{"arguments":"{\"text\":\"w\"}","id":"c1","name":"echo"})",
          R"(tool_result:{"id":"c1","name":"echo","result":"echo:w cwd="})", "delta:Echoed.", "done:Echoed."},
         std::nullopt},
    };
    for (auto& c : cases) {
        fake.reset();
        fake.script(c.replies);
        // The page keeps the events of earlier cases, so the count taken before the run marks
        // where this case's own events start.
        const size_t seen = shell.stream().size();
        auto answer = chat(args(user("hi")));
        ASSERT_TRUE(answer.answered) << c.label;
        auto stream = shell.stream();
        EXPECT_EQ(std::vector<std::string>(stream.begin() + static_cast<std::ptrdiff_t>(seen), stream.end()), c.stream)
            << c.label;
        if (c.error) {
            EXPECT_EQ(answer.result ? std::string("no error") : answer.result.error(), *c.error) << c.label;
        } else {
            EXPECT_TRUE(answer.result) << c.label << ": " << answer.result.error();
        }
        // Each scripted reply is fetched exactly once: a cut reply is not retried, and a tool call
        // leads to one further request.
        EXPECT_EQ(fake.requests().size(), c.replies.size()) << c.label;
    }
    // Reads the requests of the last case in the table, so the whole reply with a tool call has to
    // stay last.
    json second = json::parse(fake.requests().back()["body"].get<std::string>());
    EXPECT_EQ(second["messages"].back().dump(), R"({"content":"echo:w cwd=","role":"tool","tool_call_id":"c1"})")
        << "the whole reply's tool ran and its result went back";
}

TEST_F(ChatCommand, NoConfiguredKeyReachesThePageInAnyText) {
    // The second key holds "/" and "+", so its percent-encoded form differs from the plain one.
    // The first case sends it encoded and the second plain, and both must be masked.
    const std::string key = "sk-live-0123456789", provider_key = "pk/other+0123456789";
    auto keyed = [&](json messages) {
        json a = args(std::move(messages));
        a["config"]["api_key"] = key;
        // A key configured for a different service address must be masked as well, although this
        // run does not talk to that address.
        a["config"]["provider_keys"] = {{"https://other.example", provider_key}};
        return a;
    };
    struct Case {
        const char* label;
        json reply;
        std::string error;
    } cases[] = {
        {"error body", {{"status", 401}, {"body", "Incorrect API key provided: " + key + " (pk%2Fother%2B0123456789)"}},
         "API error (401 Unauthorized): Incorrect API key provided: *** (***)"},
        {"stream error", stream_reply({sse({{"error", {{"message", "bad " + provider_key}}}})}),
         R"(API error (200 OK): {"message":"bad ***"})"},
    };
    for (auto& c : cases) {
        fake.reset();
        fake.script(json::array({c.reply}));
        auto answer = chat(keyed(user("hi")));
        ASSERT_FALSE(answer.result) << c.label;
        EXPECT_EQ(answer.result.error(), c.error) << c.label;
        EXPECT_EQ(shell.stream().back(), "error:" + c.error) << c.label;
    }

    fake.reset();
    // Here the key comes from the model's side: it stands in the call's arguments, and echo
    // returns it in its result, so both the tool_call and the tool_result event could carry it.
    fake.script(json::array({
        stream_reply({call_chunk(0, "c1", "echo", json{{"text", key}}.dump()), finish("tool_calls")}),
        stream_reply({delta("Done."), finish("stop")}),
    }));
    ASSERT_TRUE(chat(keyed(user("hi"))).result);
    const auto lines = shell.stream();
    // Covers the events of the two failing runs above as well, since the page has kept them.
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find(key), std::string::npos) << line;
        EXPECT_EQ(line.find(provider_key), std::string::npos) << line;
    }
    // Shows that the result was sent with the key masked; without this check the loop above would
    // also pass if the event had been dropped.
    EXPECT_NE(std::find(lines.begin(), lines.end(), R"(tool_result:{"id":"c1","name":"echo","result":"echo:*** cwd="})"),
              lines.end());
}

// Event data nested 100,000 deep (an error object, or a chunk) would take the
// stack with it if it were copied or written out; it is refused as it is read
// and passed over like any chunk that does not parse, and the run goes on.
TEST_F(ChatCommand, EventDataNestedTooDeeplyIsPassedOver) {
    // 100,000 opening and as many closing brackets: valid JSON, so only its depth can be the
    // ground for refusing it.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // The depth sits below the error's message, in a delta's content, and directly in "error". The
    // error forms matter because a shallow error object ends the run, while these must leave it to
    // finish with "after".
    const std::string cases[] = {
        "data: {\"error\":{\"message\":" + deep + "}}\n\n",
        "data: {\"choices\":[{\"delta\":{\"content\":" + deep + "}}]}\n\n",
        "data: {\"error\":" + deep + "}\n\n",
    };
    for (const auto& data : cases) {
        fake.reset();
        const size_t seen = shell.stream().size();
        fake.script(json::array({stream_reply({data, delta("after"), finish("stop"), "data: [DONE]\n\n"})}));
        auto answer = chat(args(user("hi")));
        ASSERT_TRUE(answer.answered);
        ASSERT_TRUE(answer.result) << answer.result.error();
        auto stream = shell.stream();
        EXPECT_EQ(std::vector<std::string>(stream.begin() + static_cast<std::ptrdiff_t>(seen), stream.end()),
                  (std::vector<std::string>{"delta:after", "done:after"}))
            << data.substr(0, 30);
    }
}

TEST_F(ChatCommand, ALostConnectionIsARequestOrStreamFailure) {
    json a = args(user("hi"));
    // A port where nothing listens, so the failure comes before there is any response. In this
    // phase the prefix "Request failed: " is part of the command's own error.
    a["config"]["api_url"] = "http://127.0.0.1:" + std::to_string(test::closed_port());
    auto refused = chat(a);
    ASSERT_FALSE(refused.result);
    EXPECT_TRUE(refused.result.error().starts_with("Request failed: ")) << refused.result.error();

    // The connection is reset after one delta. Unlike above, the prefix "Stream read error: "
    // stands only in the page's event, and the text that had already arrived stays before it.
    fake.script(json::array({stream_reply({delta("half")}, {{"length", false}, {"end", "reset"}})}));
    auto reset = chat(args(user("hi")));
    ASSERT_FALSE(reset.result);
    EXPECT_FALSE(reset.result.error().starts_with("Stream read error")) << "the run's text is the cause alone";
    auto stream = shell.stream();
    EXPECT_EQ(stream[stream.size() - 2], "delta:half");
    EXPECT_EQ(stream.back(), "error:Stream read error: " + reset.result.error());
}

// A service may send a whole reply, or a tool call's whole arguments, in one
// event line; "data:" may stand without its blank.
TEST_F(ChatCommand, LongEventLinesAreReadWholeAndOnePastTheBoundEndsWithAnError) {
    // The text grows by 7 bytes a turn, two three-byte characters and a blank, and stops at
    // 600,005 bytes, so a long line is also full of characters that a read may split.
    std::string long_text;
    while (long_text.size() < 600'000) long_text += "长文 ";
    // 600,000 letters and 11 bytes of JSON around them, all in one fragment.
    const std::string long_args = json{{"text", std::string(600'000, 'b')}}.dump();
    std::string no_blank = finish("tool_calls");
    no_blank.erase(5, 1);  // "data:{...}"
    fake.script(json::array({
        {{"status", 200}, {"body", call_chunk(0, "c1", "echo", long_args) + no_blank}},
        {{"status", 200}, {"body", delta(long_text) + finish("stop")}},
    }));
    auto answer = chat(args(user("hi")), 60s);
    ASSERT_TRUE(answer.answered);
    ASSERT_TRUE(answer.result) << answer.result.error();
    std::vector<json> events;
    std::vector<std::string> kinds;
    for (auto& [name, payload] : shell.events()) {
        if (name != "ai-stream") continue;
        events.push_back(payload);
        kinds.push_back(payload["event_type"]);
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"tool_call", "tool_result", "delta", "done"}));
    ASSERT_EQ(events.size(), 4u);
    // These long values are compared inside EXPECT_TRUE, because EXPECT_EQ would print both of
    // them, hundreds of kilobytes each, when it fails.
    EXPECT_TRUE(json::parse(events[0]["content"].get<std::string>())["arguments"] == long_args);
    EXPECT_TRUE(events[2]["content"] == long_text);
    EXPECT_TRUE(events[3]["content"] == long_text);
    ASSERT_EQ(fake.requests().size(), 2u) << "the tool ran and its result went back";

    fake.reset();
    // The text alone is as long as the limit, so with the JSON around it the line is certain to
    // pass it, whatever value the constant has. The expected message, though, names 16 MiB and
    // must change along with the constant.
    std::string past_bound = "data: {\"choices\":[{\"delta\":{\"content\":\"" + std::string(kStreamLineLimit, 'x') + "\"}}]}\n";
    // The delta before the long line must still reach the page, and the finish reason after it
    // must not turn the run into a success.
    fake.script(json::array({{{"status", 200}, {"body", delta("before") + past_bound + finish("stop")}}}));
    auto cut = chat(args(user("hi")), 60s);
    ASSERT_TRUE(cut.answered);
    ASSERT_FALSE(cut.result);
    EXPECT_EQ(cut.result.error(), "an event line is longer than 16 MiB");
    auto stream = shell.stream();
    ASSERT_GE(stream.size(), 2u);
    EXPECT_TRUE(stream[stream.size() - 2] == "delta:before") << stream[stream.size() - 2].substr(0, 80);
    EXPECT_TRUE(stream.back() == "error:Stream read error: an event line is longer than 16 MiB") << stream.back().substr(0, 80);
}

// The silence comes once before any response and once after a first delta, and the prefix tells
// the two phases apart. With the fixture's 2 s bounds each run has to end within 8 s; the 15 s
// given to the call only keep a hanging run from blocking the test.
TEST_F(ChatCommand, ASilentServiceIsEndedByItsBound) {
    struct Case {
        const char* label;
        json reply;
        const char* prefix;
    } cases[] = {
        {"never answers", {{"action", "never"}}, "Request failed: "},
        {"stalls mid-stream", stream_reply({delta("a")}, {{"length", false}, {"end", "hang"}}), "Stream read error: "},
    };
    for (auto& c : cases) {
        fake.reset();
        fake.script(json::array({c.reply}));
        auto started = std::chrono::steady_clock::now();
        auto answer = chat(args(user("hi")), 15s);
        ASSERT_TRUE(answer.answered) << c.label;
        EXPECT_LT(std::chrono::steady_clock::now() - started, 8s) << c.label;
        ASSERT_FALSE(answer.result) << c.label;
        EXPECT_TRUE(shell.stream().back().starts_with(std::string("error:") + c.prefix)) << shell.stream().back();
    }
}

TEST_F(ChatCommand, ACancelEndsTheRunInEveryPhase) {
    struct Case {
        const char* label;
        json replies;
    } cases[] = {
        {"waiting for the head", json::array({{{"action", "never"}}})},
        {"silent stream", json::array({stream_reply({delta("a")}, {{"length", false}, {"end", "hang"}})})},
        {"between calls", json::array({stream_reply({call_chunk(0, "c1", "slow", "{}"), call_chunk(1, "c2", "echo", "{}"),
                                                     finish("tool_calls")})})},
    };
    // Long bounds, so that only the cancel can end these runs quickly.
    Application slow_app;
    // A second application with its own page, using the fixture's service. It needs the same setup
    // in the same order, but only the two tools the cases call.
    install_records(slow_app.commands());
    engine::install(slow_app, ChatLimits{30s, 30s, 30s});
    slow_app.states().get<AiToolRegistryState>().registry().register_tool(std::make_shared<SlowTool>());
    slow_app.states().get<AiToolRegistryState>().registry().register_tool(std::make_shared<EchoTool>());
    RecordingShell page;
    slow_app.attach_shell(&page);
    for (auto& c : cases) {
        fake.reset();
        // The page is shared by the cases, so the count proves below that this case added events
        // of its own.
        fake.script(c.replies);
        auto before = page.events().size();
        std::promise<Result<std::string>> done;
        slow_app.commands().dispatch_command("ai_chat", args(user("hi")), [&](Result<std::string> r) { done.set_value(r); });
        // Waits up to 2 s, 100 turns of 20 ms, for the request to reach the service. The further
        // 300 ms let the run get into the phase under test, such as reading the silent stream or
        // running the slow tool.
        for (int i = 0; i < 100 && fake.requests().empty(); ++i) std::this_thread::sleep_for(20ms);
        std::this_thread::sleep_for(300ms);
        auto cancelled_at = std::chrono::steady_clock::now();
        // The cancel names the session and not a run, and must itself be answered within 2 s while
        // the chat is still busy.
        auto cancel = test::call(slow_app.commands(), "ai_cancel_chat", json{{"sessionId", "s1"}}, 2s);
        ASSERT_TRUE(cancel.answered);
        auto future = done.get_future();
        ASSERT_EQ(future.wait_for(5s), std::future_status::ready) << c.label;
        // Far below the 30 s bounds, so only the cancel can explain the end, but long enough for
        // what remains of the slow tool's 1500 ms.
        EXPECT_LT(std::chrono::steady_clock::now() - cancelled_at, 2500ms) << c.label;
        // A cancelled run counts as a success: the command answers null, and the last event is a
        // "done" with empty content even where a delta had been shown.
        EXPECT_EQ(*future.get(), "null") << c.label;
        auto events = page.events();
        ASSERT_GT(events.size(), before);
        EXPECT_EQ(events.back().second["event_type"], "done") << c.label;
        EXPECT_EQ(events.back().second["content"], "") << c.label;
    }
    // The page was declared after the application and is destroyed before it, so the commands have
    // to be stopped and joined here, while the page still exists.
    slow_app.commands().begin_shutdown();
    slow_app.commands().join_for(10s);
}

TEST_F(ChatCommand, TheRoundLimitEndsWithItsNotice) {
    json replies = json::array();
    // As many replies as the limit has rounds, each asking for another tool call. The run has to
    // stop by itself after the fifteenth, without a sixteenth request.
    for (int i = 0; i < 15; ++i) replies.push_back(stream_reply({call_chunk(0, "c", "echo", "{}"), finish("tool_calls")}));
    fake.script(replies);
    // "转换" chooses the file-processing mode, whose limit is 15 rounds; echo is not among its tools.
    auto answer = chat(args(user("请转换这个文件")));
    ASSERT_TRUE(answer.result) << answer.result.error();
    EXPECT_EQ(fake.requests().size(), 15u);
    auto stream = shell.stream();
    // The notice goes out as a delta of its own just before the end, and "done" stays empty
    // because no round brought any text.
    EXPECT_EQ(stream.back(), "done:");
    EXPECT_EQ(stream[stream.size() - 2],
              "delta:\n\n---\n⚠️ Reached the maximum of 15 tool call rounds. You can continue the conversation to ask for "
              "more analysis.");
    json first = json::parse(fake.requests()[0]["body"].get<std::string>());
    EXPECT_EQ(first["tools"].size(), 1u) << "only the mode's own tools are offered";
    // The change of mode has to be announced before any stream event, hence the look at the very
    // first one.
    auto skill = shell.events().front();
    EXPECT_EQ(skill.first, "skill-changed");
    EXPECT_EQ(skill.second.dump(), R"({"session_id":"s1","skill_id":"file_processing","skill_name":"File Processing"})");
}

TEST_F(ChatCommand, ALargeResultReachesTheModelAsAPreview) {
    fake.script(json::array({stream_reply({call_chunk(0, "c1", "list_directory", "{}"), finish("tool_calls")}),
                             stream_reply({delta("ok"), finish("stop")})}));
    auto answer = chat(args(user("hi")));
    ASSERT_TRUE(answer.result) << answer.result.error();
    json second = json::parse(fake.requests()[1]["body"].get<std::string>());
    std::string sent = second["messages"].back()["content"];
    // From 68,890 bytes to under 2000: the marker's 4970 left-out entries out of 5000 mean that 30
    // are kept.
    EXPECT_LT(sent.size(), 2000u);
    EXPECT_NE(sent.find("... [4970 more entries] ..."), std::string::npos) << sent;
}

TEST_F(ChatCommand, TwoSessionsRunAtOnce) {
    json delayed = stream_reply({delta("a"), finish("stop")});
    // Holds back the first chat's only delta for 800 ms, which leaves the second chat time to
    // start and finish in between.
    delayed["pieces"][0]["delay_ms"] = 800;
    fake.script(json::array({delayed,
                             stream_reply({delta("b"), finish("stop")})}));
    std::promise<Result<std::string>> first;
    app.commands().dispatch_command("ai_chat", args(user("hi")), [&](Result<std::string> r) { first.set_value(r); });
    // Lets the first chat's request arrive first, so that it gets the delayed reply and the second
    // chat the quick one.
    std::this_thread::sleep_for(200ms);
    json other = args(user("hi"));
    // The second run needs a session id of its own, as args() names "s1" each time.
    other["sessionId"] = "s2";
    auto second = chat(other, 5s);
    ASSERT_TRUE(second.answered);
    auto f = first.get_future();
    // A wait of zero only looks: the first chat must still be running at the moment the second has
    // its answer.
    EXPECT_EQ(f.wait_for(0ms), std::future_status::timeout) << "the second chat waited for the first";
    EXPECT_EQ(f.wait_for(5s), std::future_status::ready);
}

TEST_F(ChatCommand, ShellConfirmAnswersArriveThroughTheControlLane) {
    auto& state = app.states().get<ShellConfirmState>();
    // ask() blocks until an answer or its 5 s bound, so it runs on its own thread while this one
    // plays the page. The future from std::async waits for that thread when destroyed, so the
    // state and the shell stay in use no longer than the test.
    auto asked = std::async(std::launch::async, [&] { return state.ask(shell, "rm -rf build", 5s); });
    ASSERT_TRUE(shell.wait_for([](auto& events) { return !events.empty() && events.back().first == "shell-confirm"; }));
    // The id is made for each question and known only from the event, so it has to be read there
    // before answering.
    std::string id = shell.events().back().second["id"];
    // An answer with another id is accepted as a command but must not settle the open question,
    // which is still waiting 100 ms later.
    auto wrong = test::call(app.commands(), "shell_confirm_response", json{{"approved", true}, {"requestId", "other"}});
    ASSERT_TRUE(wrong.answered);
    EXPECT_EQ(asked.wait_for(100ms), std::future_status::timeout);
    test::call(app.commands(), "shell_confirm_response", json{{"approved", true}, {"requestId", id}});
    EXPECT_EQ(asked.get(), ConfirmOutcome::Approved);
}

}  // namespace
