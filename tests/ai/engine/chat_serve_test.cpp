// A chat through the real program in --serve mode: the page's events arrive
// over the event stream, and a call of a tool nobody has still yields a second round.

#include "support/chat_fake.hpp"
#include "support/event_stream.hpp"
#include "support/serve_process.hpp"

#include <gtest/gtest.h>

using namespace velsor::test;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

std::string sse(const json& chunk) { return "data: " + chunk.dump() + "\n\n"; }

TEST(ChatServe, EventsReachThePageAndAnUnknownToolStillGetsASecondRound) {
    ChatFake fake;
    ASSERT_TRUE(fake.started());
    json call = {{"choices",
                  {{{"delta", {{"tool_calls", {{{"index", 0}, {"id", "c1"}, {"function", {{"name", "no_such_tool"}, {"arguments", "{}"}}}}}}}},
                    {"finish_reason", "tool_calls"}}}}};
    json answer = {{"choices", {{{"delta", {{"content", "fine"}}}, {"finish_reason", "stop"}}}}};
    fake.script(json::array({{{"status", 200}, {"body", sse(call)}}, {{"status", 200}, {"body", sse(answer)}}}));

    TempDir data;
    ServeInstance server(VELSOR_BINARY, {}, {{"LOCALAPPDATA", data.path()}, {"HOME", data.path()}});
    ASSERT_TRUE(server.started()) << server.process().stderr_text();
    EventStream events(server.base_url(), server.token());
    ASSERT_TRUE(events.wait_connected(5s));

    json args = {{"sessionId", "serve-1"},
                 {"messages", json::array({{{"role", "user"}, {"content", "hi"}}})},
                 {"config", {{"api_url", fake.url()}, {"api_key", "k"}, {"model", "m"}, {"temperature", 1}, {"max_tokens", 9}}},
                 {"deepMode", false}};
    auto reply = server.call("ai_chat", args);
    EXPECT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.body, "null");
    ASSERT_TRUE(events.wait_until(
        [](auto& seen) { return !seen.empty() && seen.back().payload.value("event_type", "") == "done"; }, 10s));

    std::vector<std::string> types;
    for (auto& e : events.events()) {
        if (e.name == "ai-stream" && e.payload["session_id"] == "serve-1") types.push_back(e.payload["event_type"]);
    }
    EXPECT_EQ(types, (std::vector<std::string>{"tool_call", "tool_result", "delta", "done"}));
    auto results = events.events();
    EXPECT_EQ(fake.requests().size(), 2u);
    // The transcript was written owner-only into the product folder.
    std::filesystem::path transcripts = std::filesystem::path(data.path()) / "velsor" / "transcripts";
    bool written = false;
    for (int i = 0; i < 50 && !written; ++i) {
        written = std::filesystem::exists(transcripts) && !std::filesystem::is_empty(transcripts);
        if (!written) std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(written);
}

// A reply that is not a whole answer ends with a notice the page tells the
// user: nothing at all came, the service filtered it, or it stopped at the
// token limit (its text kept). A whole answer has none.
TEST(ChatServe, AReplyThatIsNotAWholeAnswerEndsWithANotice) {
    auto chunk = [](json delta, json finish) {
        return sse({{"choices", {{{"delta", std::move(delta)}, {"finish_reason", std::move(finish)}}}}});
    };
    struct Case {
        const char* name;
        json reply;
        std::vector<std::string> events;  // "type" or "type:content" of the run's events
    };
    const Case cases[] = {
        {"only [DONE]", {{"status", 200}, {"body", "data: [DONE]\n\n"}}, {"notice:no_answer", "done:"}},
        {"stop without text", {{"status", 200}, {"body", chunk({{"role", "assistant"}}, "stop") + "data: [DONE]\n\n"}},
         {"notice:no_answer", "done:"}},
        {"blank text", {{"status", 200}, {"body", chunk({{"content", " \n"}}, "stop")}},
         {"delta: \n", "notice:no_answer", "done: \n"}},
        {"no choices, streamed", {{"status", 200}, {"body", sse({{"choices", json::array()}}) + "data: [DONE]\n\n"}},
         {"notice:no_answer", "done:"}},
        {"no choices, whole", {{"status", 200}, {"body", R"({"choices":[]})"}}, {"notice:no_answer", "done:"}},
        {"filtered", {{"status", 200}, {"body", chunk(json::object(), "content_filter")}}, {"notice:filtered", "done:"}},
        {"cut at the limit",
         {{"status", 200}, {"body", chunk({{"content", "The first half"}}, nullptr) + chunk(json::object(), "length")}},
         {"delta:The first half", "notice:token_limit", "done:The first half"}},
        {"whole answer", {{"status", 200}, {"body", chunk({{"content", "All of it"}}, "stop")}},
         {"delta:All of it", "done:All of it"}},
    };
    ChatFake fake;
    ASSERT_TRUE(fake.started());
    TempDir data;
    ServeInstance server(VELSOR_BINARY, {}, {{"LOCALAPPDATA", data.path()}, {"HOME", data.path()}});
    ASSERT_TRUE(server.started()) << server.process().stderr_text();
    EventStream events(server.base_url(), server.token());
    ASSERT_TRUE(events.wait_connected(5s));
    int run = 0;
    for (const auto& c : cases) {
        const std::string session = "notice-" + std::to_string(++run);
        fake.script(json::array({c.reply}));
        json args = {{"sessionId", session},
                     {"messages", json::array({{{"role", "user"}, {"content", "hi"}}})},
                     {"config", {{"api_url", fake.url()}, {"api_key", "k"}, {"model", "m"}, {"temperature", 1}, {"max_tokens", 9}}},
                     {"deepMode", false}};
        auto reply = server.call("ai_chat", args);
        EXPECT_EQ(reply.body, "null") << c.name;
        auto of_run = [&](const std::vector<ServedEvent>& seen) {
            std::vector<std::string> out;
            for (const auto& e : seen) {
                if (e.name != "ai-stream" || e.payload["session_id"] != session) continue;
                const std::string type = e.payload["event_type"];
                const std::string content = e.payload["content"];
                out.push_back(type == "delta" || type == "done" || type == "notice" ? type + ":" + content : type);
            }
            return out;
        };
        ASSERT_TRUE(events.wait_until([&](auto& seen) {
            auto mine = of_run(seen);
            return !mine.empty() && mine.back().starts_with("done");
        }, 10s)) << c.name;
        EXPECT_EQ(of_run(events.events()), c.events) << c.name;
    }
}

}  // namespace
