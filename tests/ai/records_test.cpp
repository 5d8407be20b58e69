// The chat records: messages read from the chat argument and written in both
// forms; stream chunks and whole responses read from text.

#include "ai/records/chat_message.hpp"
#include "ai/records/stream_records.hpp"

#include <gtest/gtest.h>

using namespace velsor::ai;
using nlohmann::json;

namespace {

// A failed read is recorded and gives an empty list, so the calling loop goes on to its next case.
// error() is evaluated only in that event.
std::vector<ChatMessage> read(const std::string& text) {
    auto messages = read_chat_messages(json::parse(text));
    EXPECT_TRUE(messages) << text << ": " << messages.error();
    return messages.value_or(std::vector<ChatMessage>{});
}

TEST(ChatMessages, BothWrittenFormsKeepAbsentAndEmptyApart) {
    struct Case {
        const char* input;  // a list of one message
        const char* value;  // value form, as text
        const char* text;   // text form
    };
    // The value form lists its keys alphabetically, while the text form has a fixed order that
    // starts with role. Null counts as absent and unknown keys such as "timestamp" are dropped,
    // but an empty string or list is kept. A message may also be an array of four positions, and a
    // function an array of name and arguments.
    const Case cases[] = {
        {R"([{"role":"user"}])", R"([{"role":"user"}])", R"([{"role":"user"}])"},
        {R"([{"role":"user","content":null,"tool_calls":null,"id":7,"timestamp":"t"}])", R"([{"role":"user"}])",
         R"([{"role":"user"}])"},
        {R"([{"role":"user","content":""}])", R"([{"content":"","role":"user"}])", R"([{"role":"user","content":""}])"},
        {R"([{"role":"assistant","tool_calls":[]}])", R"([{"role":"assistant","tool_calls":[]}])",
         R"([{"role":"assistant","tool_calls":[]}])"},
        {R"([["user","hi",null,null]])", R"([{"content":"hi","role":"user"}])", R"([{"role":"user","content":"hi"}])"},
        {R"([{"content":"out","role":"tool","tool_call_id":"c1"}])",
         R"([{"content":"out","role":"tool","tool_call_id":"c1"}])",
         R"([{"role":"tool","content":"out","tool_call_id":"c1"}])"},
        {R"([{"role":"assistant","tool_calls":[{"type":"function","id":"c1","function":["f","{\"a\":1}"],"x":0}]}])",
         R"([{"role":"assistant","tool_calls":[{"function":{"arguments":"{\"a\":1}","name":"f"},"id":"c1","type":"function"}]}])",
         R"([{"role":"assistant","tool_calls":[{"id":"c1","type":"function","function":{"name":"f","arguments":"{\"a\":1}"}}]}])"},
    };
    for (const auto& c : cases) {
        auto messages = read(c.input);
        EXPECT_EQ(to_value(messages).dump(), c.value) << c.input;
        EXPECT_EQ(to_text(messages), c.text) << c.input;
    }
}

TEST(ChatMessages, OneBadElementFailsTheWholeList) {
    // The first list has a good message before the bad one and still yields nothing. An array
    // message needs exactly four elements, so two or five fail. A tool call needs its id and type,
    // and its arguments must be a string holding JSON, not an object. The last two inputs are not
    // lists of messages at all.
    const char* cases[] = {
        R"([{"role":"user","content":"ok"},{"content":"no role"}])",
        R"([{"role":"user","content":5}])",
        R"([{"role":"user","content":["multi","part"]}])",
        R"([{"role":null}])",
        R"([["user","hi"]])",
        R"([["user","hi",null,null,null]])",
        R"([{"role":"a","tool_calls":[{"id":"c","function":{"name":"f","arguments":"{}"}}]}])",
        R"([{"role":"a","tool_calls":[{"id":"c","type":"function","function":{"name":"f","arguments":{}}}]}])",
        R"([{"role":"a","tool_calls":[{"id":null,"type":"function","function":["f","{}"]}]}])",
        R"(["user"])",
        R"({"role":"user"})",
    };
    for (const char* c : cases) EXPECT_FALSE(read_chat_messages(json::parse(c))) << c;
}

TEST(ChatMessages, TheTextFormSurvivesAnyJsonReader) {
    // The space after \x07 ends the hex escape, which would otherwise take in any hex digits that
    // followed.
    ChatMessage m{.role = "user", .content = "quote \" backslash \\ tab\t line\n bell\x07 中文 é"};
    std::string text = to_text({m});
    // A control character has to be escaped in JSON, whereas the Chinese text stays as plain
    // UTF-8.
    EXPECT_NE(text.find("\\u0007"), std::string::npos);
    EXPECT_NE(text.find("中文"), std::string::npos);
    EXPECT_EQ(read_chat_messages(json::parse(text)).value(), std::vector<ChatMessage>{m});
}

TEST(SseChunks, LenientFieldsStrictForms) {
    auto chunk = [](const char* text) { return read_sse_chunk(text); };
    // Unknown keys are ignored, and a chunk without choices equals an empty SseChunk. The next
    // line shows that an empty list is something else: choices are then present, with nothing in
    // them.
    EXPECT_EQ(chunk(R"({"usage":{"total":3}})").value(), SseChunk{});
    EXPECT_EQ(chunk(R"({"choices":[]})").value().choices, std::vector<SseChoice>{});
    EXPECT_EQ(chunk(R"({"choices":[{"delta":null,"finish_reason":null,"index":0}]})").value().choices,
              std::vector<SseChoice>{SseChoice{}});
    // Neither key is kept, yet the delta itself is present and empty, unlike the null delta above,
    // which counts as absent.
    EXPECT_EQ(chunk(R"({"choices":[{"delta":{"role":"assistant","reasoning":"x"}}]})").value().choices->at(0).delta,
              SseDelta{});
    // The array form goes by position: the chunk holds its choices, each choice its delta and
    // finish reason. Blanks around the JSON are allowed.
    EXPECT_EQ(chunk(R"([[[{"content":"a"},"stop"]]])").value(),
              chunk(R"(  {"choices":[{"delta":{"content":"a"},"finish_reason":"stop"}]}  )").value());

    // The index is the largest 64-bit unsigned value, which a detour through a double would
    // change. The arguments are a fragment, {"q, that is not valid JSON by itself, so it must be
    // passed on as text and not parsed.
    auto call = chunk(R"({"choices":[{"delta":{"tool_calls":[{"index":18446744073709551615,"function":{"arguments":"{\"q"}},
                                                              {"id":"c2"}]}}]})");
    ASSERT_TRUE(call) << call.error();
    const auto& calls = *call->choices->at(0).delta->tool_calls;
    EXPECT_EQ(calls[0].index, UINT64_MAX);
    EXPECT_EQ(calls[0].function->arguments, "{\"q");
    EXPECT_EQ(calls[1].index, std::nullopt);

    // An index must be written as an unsigned integer within 64 bits, so 1.0, 1e0, -1, "0" and
    // 2^64 all fail. A bad second choice discards the good first one. Repeated keys and a leading
    // byte order mark fail as well, though a plain nlohmann::json parse accepts both.
    const char* failing[] = {
        R"({"choices":[{"delta":{"tool_calls":[{"index":1.0}]}}]})",
        R"({"choices":[{"delta":{"tool_calls":[{"index":1e0}]}}]})",
        R"({"choices":[{"delta":{"tool_calls":[{"index":-1}]}}]})",
        R"({"choices":[{"delta":{"tool_calls":[{"index":"0"}]}}]})",
        R"({"choices":[{"delta":{"tool_calls":[{"index":18446744073709551616}]}}]})",
        R"({"choices":[{"delta":{"content":"kept?"}},{"delta":{"tool_calls":[{"function":{"arguments":{}}}]}}]})",
        R"({"choices":[],"choices":[]})",
        R"({"choices":[{"delta":{"content":"a","content":"a"}}]})",
        R"({"choices":[{"delta":["only one"]}]})",
        R"([[], null])",
        R"({"choices":[]} x)",
        "\xEF\xBB\xBF{}",
        R"("text")",
    };
    for (const char* text : failing) EXPECT_FALSE(chunk(text)) << text;
}

TEST(CompletionResponses, EveryFieldIsRequired) {
    auto ok = read_completion_response(R"({"id":"x","choices":[{"message":{"role":"assistant","content":"hi"}}],"usage":{}})");
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ(ok->choices.at(0).message.content, "hi");
    // An empty list satisfies the requirement: the key must be there, but not a choice.
    EXPECT_TRUE(read_completion_response(R"({"choices":[]})").value().choices.empty());
    // Every level in array form, from the outside in: response, list of choices, choice, message,
    // with the content innermost.
    EXPECT_EQ(read_completion_response(R"([[[["hi"]]]])").value().choices.at(0).message.content, "hi");
    // Null is refused for content and choices here, whereas a streamed chunk treats a null delta
    // or finish reason as absent.
    for (const char* text : {R"({})", R"({"choices":[{}]})", R"({"choices":[{"message":{"content":null}}]})",
                             R"({"choices":[{"message":{}}]})", R"({"choices":null})"}) {
        EXPECT_FALSE(read_completion_response(text)) << text;
    }
}

}  // namespace
