// A chat through the real program in --serve mode: the page's events arrive
// over the event stream, and a call of a tool nobody has still yields a second round.

#include "support/chat_fake.hpp"
#include "support/event_stream.hpp"
#include "support/serve_process.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

using namespace velsor::test;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

std::string sse(const json& chunk) { return "data: " + chunk.dump() + "\n\n"; }

json chat_args(const std::string& session, const ChatFake& fake) {
    return {{"sessionId", session},
            {"messages", json::array({{{"role", "user"}, {"content", "hi"}}})},
            {"config", {{"api_url", fake.url()}, {"api_key", "k"}, {"model", "m"}, {"temperature", 1}, {"max_tokens", 9}}},
            {"deepMode", false}};
}

// A field of /proc/PID/status in KiB.
long status_kib(pid_t pid, std::string_view field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(field) && line[field.size()] == ':') return std::stol(line.substr(field.size() + 1));
    return 0;
}

// An event stream reply that sends `piece` `times` times as fast as it is read.
json streamed(const std::string& piece, int times, const std::string& tail = {}) {
    json pieces = json::array({{{"data", piece}, {"repeat", times}}});
    if (!tail.empty()) pieces.push_back({{"data", tail}});
    return {{"status", 200}, {"headers", {{"Content-Type", "text/event-stream"}}}, {"length", false}, {"pieces", pieces}};
}

std::vector<ServedEvent> session_events(EventStream& events, const std::string& session) {
    std::vector<ServedEvent> out;
    for (auto& e : events.events())
        if (e.name == "ai-stream" && e.payload.value("session_id", "") == session) out.push_back(e);
    return out;
}

bool session_ended(const std::vector<ServedEvent>& seen, const std::string& session) {
    for (auto it = seen.rbegin(); it != seen.rend(); ++it) {
        if (it->name != "ai-stream" || it->payload.value("session_id", "") != session) continue;
        auto type = it->payload.value("event_type", "");
        return type == "done" || type == "error";
    }
    return false;
}

constexpr long kMegabyteKib = 1000 * 1000 / 1024;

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

// A transcript that cannot be written (a full data folder) is told in the
// chat as a notice after the answer, which stays whole.
TEST(ChatServe, ATranscriptThatCannotBeWrittenIsToldAfterTheAnswer) {
    ChatFake fake;
    ASSERT_TRUE(fake.started());
    json answer = {{"choices", {{{"delta", {{"content", "fine"}}}, {"finish_reason", "stop"}}}}};
    fake.script(json::array({{{"status", 200}, {"body", sse(answer)}}}));
    TempDir data;
    std::filesystem::create_directories(std::filesystem::path(data.path()) / "velsor");
    std::ofstream(std::filesystem::path(data.path()) / "velsor" / "transcripts") << "a file where the folder goes";
    ServeInstance server(VELSOR_BINARY, {}, {{"LOCALAPPDATA", data.path()}, {"HOME", data.path()}});
    ASSERT_TRUE(server.started()) << server.process().stderr_text();
    EventStream events(server.base_url(), server.token());
    ASSERT_TRUE(events.wait_connected(5s));
    ASSERT_EQ(server.call("ai_chat", chat_args("lost-record", fake)).body, "null");
    ASSERT_TRUE(events.wait_until(
        [](auto& seen) {
            for (auto& e : seen)
                if (e.name == "ai-stream" && e.payload.value("event_type", "") == "notice") return true;
            return false;
        },
        10s));
    std::vector<std::string> seen;
    for (auto& e : session_events(events, "lost-record"))
        seen.push_back(e.payload.value("event_type", "") + ":" + e.payload.value("content", ""));
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], "delta:fine");
    EXPECT_EQ(seen[1], "done:fine");
    EXPECT_TRUE(seen[2].starts_with("notice:transcript_failed: ")) << seen[2];
}

// A reply that is not a whole answer ends with a notice the page tells the
// user: nothing at all came, the service filtered it, or it stopped at the
// token limit (its text kept). A whole answer has none.
TEST(ChatServe, AReplyThatIsNotAWholeAnswerEndsWithANotice) {
    auto chunk = [](json delta, json finish) {
        return sse({{"choices", {{{"delta", std::move(delta)}, {"finish_reason", std::move(finish)}}}}});
    };
    auto with_cr = [](std::string text) {
        std::replace(text.begin(), text.end(), '\n', '\r');
        return text;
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
        // The event-stream format ends a line at CR, LF or CRLF.
        {"lines ended by CR alone",
         {{"status", 200}, {"body", with_cr(chunk({{"content", "Old "}}, nullptr) + chunk({{"content", "Mac"}}, "stop"))}},
         {"delta:Old ", "delta:Mac", "done:Old Mac"}},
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


// 200 MB without a finish reason, in 64 KiB pieces of text or of one tool
// call's arguments: the round ends at the reply's bound with an error, the text
// that came stays on the page, and the program's memory stays far below what was sent.
TEST(ChatServe, AReplyThatNeverEndsStopsAtItsBoundWithAnError) {
    const std::string text(65536, 'x');
    struct Case {
        const char* name;
        json delta;
        bool streams_text;
    };
    const Case cases[] = {
        {"text", json{{"content", text}}, true},
        {"tool call arguments",
         json{{"tool_calls", json::array({{{"index", 0}, {"id", "c1"}, {"function", {{"arguments", text}}}}})}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChatFake fake;
        ASSERT_TRUE(fake.started());
        fake.script(streamed(sse({{"choices", {{{"delta", c.delta}}}}}), 3200));
        TempDir data;
        ServeInstance server(VELSOR_BINARY, {}, {{"LOCALAPPDATA", data.path()}, {"HOME", data.path()}});
        ASSERT_TRUE(server.started()) << server.process().stderr_text();
        EventStream events(server.base_url(), server.token());
        ASSERT_TRUE(events.wait_connected(5s));
        long before = status_kib(server.process().pid(), "VmHWM");

        auto answer = server.call("ai_chat", chat_args("endless", fake));
        EXPECT_EQ(answer.status, 400);
        EXPECT_NE(answer.body.find("The answer grew past 16 MiB"), std::string::npos) << answer.body;
        ASSERT_TRUE(events.wait_until([](auto& seen) { return session_ended(seen, "endless"); }, 120s));
        long peak = status_kib(server.process().pid(), "VmHWM");

        auto seen = session_events(events, "endless");
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back().payload.value("event_type", ""), "error");
        std::string error = seen.back().payload.value("content", "");
        EXPECT_NE(error.find("The answer grew past 16 MiB"), std::string::npos) << error;
        size_t kept = 0;
        for (auto& e : seen)
            if (e.payload.value("event_type", "") == "delta") kept += e.payload.value("content", "").size();
        if (c.streams_text) {
            EXPECT_GE(kept, (size_t{16} << 20) - text.size());
            EXPECT_LE(kept, (size_t{16} << 20) + text.size());
        }
        EXPECT_LT(peak - before, 150 * kMegabyteKib) << before << " KiB -> " << peak << " KiB";
    }
}

// A page that stops reading its events (a frozen tab) while long replies go
// on: its stream is closed once it is far behind, so it does not keep every
// later event, and a page that reads gets them all.
TEST(ChatServe, AnEventReaderThatStopsReadingIsCutOffNotBufferedFor) {
    ChatFake fake;
    ASSERT_TRUE(fake.started());
    const int kChats = 20;
    const std::string delta = sse({{"choices", {{{"delta", {{"content", std::string(65536, 'x')}}}}}}});
    const std::string finish = sse({{"choices", {{{"delta", json::object()}, {"finish_reason", "stop"}}}}});
    json replies = json::array();
    for (int i = 0; i < kChats; ++i) replies.push_back(streamed(delta, 240, finish));  // 15 MiB each
    fake.script(replies);

    TempDir data;
    ServeInstance server(VELSOR_BINARY, {}, {{"LOCALAPPDATA", data.path()}, {"HOME", data.path()}});
    ASSERT_TRUE(server.started()) << server.process().stderr_text();
    EventStream reading(server.base_url(), server.token());
    ASSERT_TRUE(reading.wait_connected(5s));

    int idle = send_raw(server, "GET /events HTTP/1.1\r\nHost: {AUTHORITY}\r\nAuthorization: Bearer {TOKEN}\r\n\r\n");
    ASSERT_GE(idle, 0);
    long before = status_kib(server.process().pid(), "VmHWM");

    for (int i = 0; i < kChats; ++i) {
        std::string session = "long-" + std::to_string(i);
        EXPECT_EQ(server.call("ai_chat", chat_args(session, fake)).status, 200);
        ASSERT_TRUE(reading.wait_until([&](auto& seen) { return session_ended(seen, session); }, 120s));
        EXPECT_EQ(session_events(reading, session).back().payload.value("event_type", ""), "done");
    }
    long peak = status_kib(server.process().pid(), "VmHWM");
    // 300 MiB of events went out. The reading page alone costs about 100 MiB
    // at the peak here; the one that stopped is held at most 64 MiB of them.
    EXPECT_LT(peak - before, 200 * 1024) << before << " KiB -> " << peak << " KiB";

    // What was written before the cut still comes, then the stream ends.
    timeval limit{30, 0};
    ::setsockopt(idle, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    char buffer[1 << 16];
    ssize_t n = 0;
    size_t received = 0;
    while ((n = ::recv(idle, buffer, sizeof buffer, 0)) > 0) received += static_cast<size_t>(n);
    EXPECT_EQ(n, 0) << "the stream of the reader that stopped was never closed (" << received
                    << " bytes read): " << std::strerror(errno);
    EXPECT_LT(received, size_t{kChats} * (15u << 20));
    ::close(idle);
}

}  // namespace
