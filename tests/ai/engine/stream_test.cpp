// Reading the service's event stream: lines from bytes however they are split,
// the round assembled from its chunks, error bodies in their charset, and the
// exact request body.

#include "ai/engine/chat_run.hpp"
#include "ai/engine/chat_stream.hpp"

#include <gtest/gtest.h>

using namespace velsor;
using namespace velsor::ai;

namespace {

// Checks how streamed chat answers become text deltas and tool calls, and how error and request
// bodies are read and written. Most stream cases go through read_stream, where one SseLineReader
// cuts the pieces into data payloads, read_sse_chunk parses each payload and a RoundAssembler
// applies the chunk. The assembler passes text on through a callback and holds tool-call fragments
// until requested_tool_calls asks for them. Reader and assembler both carry state from piece to
// piece, so a stream must pass through one pair of them in order.
struct Read {
    std::vector<std::string> deltas;
    RoundAssembler round;
};

// A payload that gives no chunk is skipped and reading goes on. The result of feed is dropped, so
// a test of the length bound has to drive the reader itself.
Read read_stream(const std::vector<std::string>& pieces) {
    Read out;
    SseLineReader reader;
    for (const auto& piece : pieces) {
        reader.feed(piece, [&](std::string_view data) {
            auto chunk = read_sse_chunk(data);
            if (chunk) out.round.apply(*chunk, [&](const std::string& c) { out.deltas.push_back(c); });
        });
    }
    return out;
}

// Each line tries one rule: CRLF, LF and a lone CR all end a line, the blank after "data:" is
// optional, and text after [DONE] still counts. The last line has no ending, so its delta must
// never appear.
const std::string kStream =
    "event: message\r\n"
    ": a comment\r\n"
    "data: {\"choices\":[{\"delta\":{\"content\":\"你好\"}}]}\r\n\r\n"
    "data: {\"choices\":[{\"delta\":{\"content\":\"bad \xFF\"}}]}\n"
    "data:{\"choices\":[{\"delta\":{\"content\":\"no blank\"}}]}\n"
    "data: [DONE]\n"
    "data:[DONE]\n"
    "data:  {\"choices\":[{\"delta\":{\"content\":\"two blanks\"}}]}\n"
    "data: {\"choices\":[{\"delta\":{\"content\":\" 🎉 after done\"}}]}\n"
    "data: {\"choices\":[{\"delta\":{\"content\":\"\"}}]}\n"
    "data: {\"choices\":[{\"delta\":{\"content\":\"CR ended\"}}]}\r\r"
    "data: {\"choices\":[{\"delta\":{\"content\":\"CR again\"}}]}\r"
    "data: not json\n"
    "data: {\"choices\":[{\"delta\":{\"content\":\"lost: no line feed\"}}]}";

TEST(SseLineReader, GivesTheSameDeltasWhereverTheBytesAreSplit) {
    // The invalid byte FF comes out as EF BF BD, the UTF-8 form of U+FFFD. Empty content still
    // gives a delta, hence the empty string in the list.
    const std::vector<std::string> expected = {"你好", "bad \xEF\xBF\xBD", "no blank", "two blanks", " 🎉 after done", "",
                                               "CR ended", "CR again"};
    EXPECT_EQ(read_stream({kStream}).deltas, expected);
    // Cuts run from 1 to size - 1, so neither piece is empty. They fall inside multi-byte
    // characters, between CR and LF and within the "data:" prefix.
    for (size_t cut = 1; cut < kStream.size(); ++cut) {
        auto split = read_stream({kStream.substr(0, cut), kStream.substr(cut)});
        ASSERT_EQ(split.deltas, expected) << "split at byte " << cut;
    }
    // One byte per feed makes the reader carry a partial line over many calls, where the two-piece
    // cuts carry it over only one.
    std::vector<std::string> bytes;
    for (char c : kStream) bytes.emplace_back(1, c);
    EXPECT_EQ(read_stream(bytes).deltas, expected);
}

TEST(SseLineReader, ReadsLinesUpToItsBoundAndNothingPastIt) {
    SseLineReader reader;
    std::vector<size_t> sizes;
    auto take = [&](std::string_view data) { sizes.push_back(data.size()); };
    // A line at the bound, arriving in 16 KiB pieces as the network gives them.
    const std::string longest = "data: " + std::string(kStreamLineLimit - 6, 'x');
    for (size_t at = 0; at < longest.size(); at += 16 * 1024) {
        ASSERT_TRUE(reader.feed(std::string_view(longest).substr(at, 16 * 1024), take));
    }
    // The full line is handed on only now that its line feed arrives, and that line feed does not
    // count towards the bound.
    ASSERT_TRUE(reader.feed("\ndata: next\n", take));
    // The six bytes of "data: " count towards the line's length but are not handed on, so a line
    // of exactly kStreamLineLimit gives a payload six bytes shorter. The 4 is "next".
    EXPECT_EQ(sizes, (std::vector<size_t>{kStreamLineLimit - 6, 4}));

    // One byte more and the rest of the answer cannot be trusted: the reader stops.
    EXPECT_FALSE(reader.feed(std::string(kStreamLineLimit + 1, 'y'), take));
    // Overflow is final for this reader: a well-formed line fed afterwards is refused too, and
    // sizes keeps its two entries.
    EXPECT_FALSE(reader.feed("\ndata: after\n", take));
    EXPECT_EQ(sizes.size(), 2u);
    EXPECT_EQ(SseLineReader::overflow_text(), "an event line is longer than 16 MiB");
}

// The finish argument is pasted in as raw JSON, so a string reason must bring its own quotes,
// while the default is a JSON null.
std::string tool_chunk(const std::string& fragments, const std::string& finish = "null") {
    return "data: {\"choices\":[{\"delta\":{\"tool_calls\":[" + fragments + "]},\"finish_reason\":" + finish + "}]}\n";
}

TEST(RoundAssembler, JoinsToolCallFragmentsByIndex) {
    auto read = read_stream({
        tool_chunk(R"({"index":1,"id":"b1","function":{"name":"list_","arguments":"{\"pa"}})"),
        tool_chunk(R"({"index":0,"id":"a1","function":{"name":"read_"}})"),
        tool_chunk(R"({"index":0,"id":"a2","function":{"name":"file","arguments":"{}"}})"),
        tool_chunk(R"({"index":1,"function":{"name":"directory","arguments":"th\":\".\"}"}})", "\"tool_calls\""),
    });
    auto calls = read.round.requested_tool_calls();
    ASSERT_EQ(calls.size(), 2u);
    // Index 0 was given two ids and the later one, a2, stands, while the name pieces "read_" and
    // "file" are joined.
    EXPECT_EQ(calls[0], (ToolCall{"a2", "function", {"read_file", "{}"}}));
    // Index 1 arrived first but is listed second, so the order follows the index. Its last
    // fragment has no id and leaves b1 in place.
    EXPECT_EQ(calls[1], (ToolCall{"b1", "function", {"list_directory", R"({"path":"."})"}}));
}

TEST(RoundAssembler, FragmentsCountOnlyUnderTheToolCallsFinishReason) {
    struct Case {
        std::vector<std::string> pieces;
        size_t calls;
    } cases[] = {
        {{tool_chunk(R"({"function":{"name":"a"}})"), tool_chunk(R"({"function":{"name":"b"}})", "\"tool_calls\"")}, 1},
        {{tool_chunk(R"({"index":0,"function":{"name":"a"}})", "\"stop\"")}, 0},
        {{tool_chunk(R"({"index":0,"function":{"name":"a"}})")}, 0},
        {{"data: {\"choices\":[{\"finish_reason\":\"tool_calls\"}]}\n"}, 0},
    };
    // Fragments followed by "stop" or by no reason at all give no calls, and neither does a
    // tool_calls reason without fragments.
    for (const auto& c : cases) EXPECT_EQ(read_stream(c.pieces).round.requested_tool_calls().size(), c.calls);
    auto joined = read_stream(cases[0].pieces).round.requested_tool_calls();
    EXPECT_EQ(joined[0].function.name, "ab") << "fragments without an index collect under 0";
}

TEST(WholeReply, ReadsLikeTheStreamThatWouldHaveCarriedIt) {
    auto value = nlohmann::json::parse(R"({"choices":[{"message":{"role":"assistant","content":"Looking.","tool_calls":[
        {"id":"a","type":"function","function":{"name":"read_file","arguments":"{\"path\":\"x\"}"}},
        {"id":"b","type":"function","function":{"name":"echo","arguments":{"text":"as an object"}}}]},
        "finish_reason":"tool_calls"}]})");
    // The converted chunk goes through the same assembler as streamed ones. These calls have no
    // index and must still stay apart, whereas streamed fragments without one are merged under 0.
    auto chunk = whole_reply_chunk(value);
    ASSERT_TRUE(chunk);
    RoundAssembler round;
    std::vector<std::string> deltas;
    round.apply(*chunk, [&](const std::string& c) { deltas.push_back(c); });
    EXPECT_EQ(deltas, std::vector<std::string>{"Looking."});
    auto calls = round.requested_tool_calls();
    ASSERT_EQ(calls.size(), 2u) << "each call keeps its own place";
    EXPECT_EQ(calls[0], (ToolCall{"a", "function", {"read_file", R"({"path":"x"})"}}));
    // Arguments sent as an object are turned into their JSON text, so a ToolCall holds a string in
    // both forms.
    EXPECT_EQ(calls[1], (ToolCall{"b", "function", {"echo", R"({"text":"as an object"})"}}));

    // Refused in turn: an error object, a top-level array, choices that is not an array, and
    // content that is not a string.
    for (const char* other : {R"({"error":{"message":"no"}})", R"([1])", R"({"choices":{}})", R"({"choices":[{"message":{"content":5}}]})"}) {
        EXPECT_FALSE(whole_reply_chunk(nlohmann::json::parse(other))) << other;
    }
}

TEST(ErrorBody, IsReadInItsCharsetAndAByteOrderMarkWins) {
    struct Case {
        std::string body;
        std::optional<std::string_view> type;
        std::string text;
    } cases[] = {
        {"caf\xE9", "text/plain; charset=ISO-8859-1", "café"},
        {"caf\xE9", "text/plain; charset=\"latin1\"", "café"},
        {"caf\xE9", std::nullopt, "caf\xEF\xBF\xBD"},
        {"caf\xE9", "text/plain; charset=no-such-set", "caf\xEF\xBF\xBD"},
        {"\xEF\xBB\xBFok", "text/plain; charset=ISO-8859-1", "ok"},
        {std::string("\xFF\xFEo\0k\0", 6), "application/json", "ok"},
        {std::string("\xFE\xFF\0o\0k", 6), std::nullopt, "ok"},
    };
    // Without a known charset the body is read as UTF-8, where a lone E9 becomes U+FFFD. A byte
    // order mark overrides the declared type and is dropped from the text. The UTF-16 bodies are
    // built with a length of 6 because they contain zero bytes.
    for (const auto& c : cases) EXPECT_EQ(decode_body_text(c.body, c.type), c.text) << c.body;
}

TEST(ChatRequestBody, ListsKeysInByteOrderWithTheTemperatureAsAFloat) {
    AiConfig config;
    config.model = "m";
    config.max_tokens = 100;
    config.temperature = 1;
    std::vector<ChatMessage> messages = {
        {"assistant", std::nullopt, std::vector<ToolCall>{{"c1", "function", {"read_file", "{}"}}}, std::nullopt},
        {"tool", "r", std::nullopt, "c1"},
    };
    // Optional members that are not set are left out rather than written as null: the assistant
    // message has no content key and the tool message no tool_calls key.
    EXPECT_EQ(chat_request_body(config, messages, nlohmann::json::array()),
              R"({"max_tokens":100,"messages":[{"role":"assistant","tool_calls":[{"function":{"arguments":"{}",)"
              R"("name":"read_file"},"id":"c1","type":"function"}]},{"content":"r","role":"tool","tool_call_id":"c1"}],)"
              R"("model":"m","stream":true,"temperature":1.0,"tools":[]})");
    config.temperature = 0.7;
    EXPECT_NE(chat_request_body(config, {}, nlohmann::json::array()).find("\"temperature\":0.7,"), std::string::npos);
    // JSON has no way to write NaN, so the body carries null and stays parseable.
    config.temperature = std::nan("");
    EXPECT_NE(chat_request_body(config, {}, nlohmann::json::array()).find("\"temperature\":null,"), std::string::npos);
}

}  // namespace
