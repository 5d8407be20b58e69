// Distillation against the loopback stand-in of the chat service: what is sent,
// what a reply becomes, and every way it fails without saving anything.

#include "ai/memory/distill.hpp"
#include "util/debug_log.hpp"
#include "memory_test_support.hpp"
#include "support/chat_fake.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace velsor::ai::memory {
namespace {

using nlohmann::json;

// Runs distillation against a scripted local chat service and checks the request sent, the memory
// saved and the standard-error text of each failure. A test scripts the fake's reply first, then
// calls run, and afterwards looks at the fake's recorded requests, the returned text and the
// store. The fixture builds a new store, fake and configuration for each test, but cases looped
// inside one test share the store. The last test calls the transcript and reply-cleaning functions
// directly, with no service.
ai::ChatMessage message(std::string role, std::optional<std::string> content) {
    ai::ChatMessage m;
    m.role = std::move(role);
    m.content = std::move(content);
    return m;
}

// Roles alternate starting with the user and the texts are m0, m1 and so on. The request test
// rebuilds this pattern by hand, so the two must change together.
std::vector<ai::ChatMessage> chat(size_t count) {
    std::vector<ai::ChatMessage> out;
    for (size_t i = 0; i < count; ++i) out.push_back(message(i % 2 ? "assistant" : "user", "m" + std::to_string(i)));
    return out;
}

// The body is dumped to a string because the fake is scripted with the raw response text, and the
// model's own answer is a string inside that.
json completion(const std::string& content) {
    json body = {{"choices", json::array({{{"message", {{"content", content}}}}})}};
    return {{"status", 200}, {"headers", {{"Content-Type", "application/json"}}}, {"body", body.dump()}};
}

// The importance of 1.7 lies above the range on purpose, to show the clamp to 1.0, and "Semantic"
// shows that the reply may capitalise the type.
const std::string kRecord =
    R"({"content":"The project builds with CMake.","memory_type":"Semantic","importance":1.7,"tags":["build"]})";

class Distill : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fake.started());
        store = std::shared_ptr<MemoryStore>(std::move(*memory_store_open(dir.path())));
        // The two extra slashes must not reach the request, whose path is expected to be exactly
        // /chat/completions.
        config.api_url = fake.url() + "//";
        config.api_key = "sk-test";
        config.model = "model-x";
        // This temperature and the token limit below differ from the 0.3 and 500 expected in the
        // request, which shows that distillation uses its own values and not the chat's.
        config.temperature = 0.9;
        config.max_tokens = 4096;
    }
    // Runs the task; its standard-error text.
    std::string run(const std::vector<ai::ChatMessage>& messages, std::optional<std::string> workspace = {}) {
        // The task runs on this thread, so once it returns the request is over and its error text
        // is complete. Nothing has to be waited for.
        testing::internal::CaptureStderr();
        auto_distill_task(messages, config, std::move(workspace), store);
        return testing::internal::GetCapturedStderr();
    }
    // The limit of 100 is far above the single memory a test here saves, so an extra one would
    // show up in the count.
    std::vector<Memory> saved() { return *store->search("", 100); }

    // Members are destroyed in reverse order, so the fixture lets go of the store before the
    // directory it was opened on.
    test::ScratchDir dir;
    velsor::test::ChatFake fake;
    std::shared_ptr<MemoryStore> store;
    ai::AiConfig config;
};

TEST_F(Distill, ARunFromFiftyMessagesStartsOneTask) {
    MemoryStoreState state(store);
    int started = 0;
    // The starter only counts and drops the task it is given, so nothing is distilled and no
    // request goes out.
    auto start = [&](std::function<void()>) { ++started; };
    maybe_auto_distill(start, state, chat(49), config, std::nullopt);
    EXPECT_EQ(started, 0);
    maybe_auto_distill(start, state, chat(50), config, std::nullopt);
    maybe_auto_distill(start, state, chat(60), config, std::nullopt);
    // The threshold includes 50, and the same state does not hold back a second start: the calls
    // with 50 and 60 messages each add one.
    EXPECT_EQ(started, 2);
}

TEST_F(Distill, SendsTheFixedRequestAndSavesTheClampedMemory) {
    fake.script(completion("\n```json\n" + kRecord + "\n```\n"));
    std::vector<ai::ChatMessage> messages = chat(58);
    // Blank content gives no "Assistant:" line, so this message adds only its two tool lines to
    // the transcript.
    ai::ChatMessage tools = message("assistant", "  ");
    tools.tool_calls = std::vector<ai::ToolCall>{{"c1", "function", {"read_file", "{}"}}, {"c2", "function", {"grep", "{}"}}};
    messages.push_back(tools);
    messages.push_back(message("tool", "result"));
    // The system message, like the tool result above, is left out of the transcript but is counted
    // in the log: 1 + 58 + 2 = 61.
    messages.insert(messages.begin(), message("system", "be brief"));
    // The number of log entries is checked exactly below, so whatever was logged earlier has to go
    // first.
    clear_debug_log();
    EXPECT_EQ(run(messages, "/w"), "");

    json requests = fake.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["method"], "POST");
    EXPECT_EQ(requests[0]["path"], "/chat/completions");
    std::map<std::string, std::string> headers;
    for (const auto& h : requests[0]["headers"]) headers[h[0]] = h[1];
    EXPECT_EQ(headers["Authorization"], "Bearer sk-test");
    EXPECT_EQ(headers["Content-Type"], "application/json");
    std::string transcript;
    // The first line has no line feed before it: i = 0 gives "User: m0" and i = 1 gives a line
    // feed and "Assistant: m1".
    for (int i = 0; i < 58; ++i) transcript += (i ? "\n" : "") + std::string(i % 2 ? "Assistant: m" : "User: m") + std::to_string(i);
    transcript += "\n  [Tool: read_file]\n  [Tool: grep]";
    // The dumped text is compared, not the parsed value, so key order and number format must match
    // as well.
    EXPECT_EQ(requests[0]["body"].get<std::string>(),
              json({{"max_tokens", 500},
                    {"messages", json::array({{{"content", std::string(kDistillPrompt) + transcript}, {"role", "user"}}})},
                    {"model", "model-x"},
                    {"stream", false},
                    {"temperature", 0.3}})
                  .dump());
    // The comparison above uses the constant itself and would pass after any edit of the prompt.
    // This one fails when an edit changes its length.
    EXPECT_EQ(kDistillPrompt.size(), 675u);

    auto memories = saved();
    ASSERT_EQ(memories.size(), 1u);
    EXPECT_EQ(memories[0].content, "The project builds with CMake.");
    EXPECT_EQ(memories[0].memory_type, MemoryType::Semantic);
    EXPECT_EQ(memories[0].importance, 1.0f);
    EXPECT_EQ(memories[0].metadata.tags, std::vector<std::string>{"build"});
    EXPECT_EQ(memories[0].metadata.source, "auto_distill");
    EXPECT_EQ(memories[0].metadata.workspace_path, "/w");
    EXPECT_EQ(memories[0].created_at, memories[0].accessed_at);
    auto log = debug_log_entries();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].message, "starting auto-distill (61 messages)");
    // The dots follow the content even when it is short enough to be shown in full.
    EXPECT_EQ(log[1].message, "saved memory " + memories[0].id + ": The project builds with CMake....");
    EXPECT_EQ(log[1].module, "ai:distill");
}

TEST_F(Distill, WhatEachReplyBecomes) {
    struct Case {
        const char* name;
        json reply;
        std::string error_start;
    };
    // An empty error_start means the reply must be saved without a word on standard error; only
    // the first case expects that. The capitalised fence fails because cleaning takes off the
    // backticks but leaves the word JSON in front of the object. The 70000-byte memory gets
    // through parsing and is refused by the store, hence its different message.
    const Case cases[] = {
        {"importance below zero saves 0.0", completion(R"({"content":"c","memory_type":"core","importance":-0.2,"tags":[]})"), ""},
        {"capitalised fence word", completion("```JSON\n" + kRecord + "\n```"),
         "[ai:distill] distillation failed: Failed to parse distill JSON: "},
        {"unknown type", completion(R"({"content":"c","memory_type":"fact","importance":0.5,"tags":[]})"),
         "[ai:distill] distillation failed: Invalid memory type: fact\n"},
        {"no tags", completion(R"({"content":"c","memory_type":"core","importance":0.5})"),
         "[ai:distill] distillation failed: Failed to parse distill JSON: missing field `tags`"},
        {"server error", json{{"status", 500}, {"reason", "Internal Server Error"}, {"body", ""}},
         "[ai:distill] distillation failed: Distill API error (500 Internal Server Error): \n"},
        {"no choice", json{{"status", 200}, {"body", R"({"choices":[]})"}},
         "[ai:distill] distillation failed: No content in distill response\n"},
        {"not a completion", json{{"status", 200}, {"body", "<html>"}},
         "[ai:distill] distillation failed: Failed to parse distill response: "},
        // 256 MiB, as fast as the program takes it: read no further than the bound.
        {"a reply that never ends",
         json{{"status", 200},
              {"length", false},
              {"pieces", json::array({{{"data", R"({"choices":[{"message":{"content":")"}},
                                       {{"data", std::string(65536, 'x')}, {"repeat", 4096}}})}},
         "[ai:distill] distillation failed: Distill request failed: The answer grew past 1 MiB and was cut off there\n"},
        {"a memory past the note bound",
         completion(json{{"content", std::string(70000, 'c')}, {"memory_type", "core"}, {"importance", 0.5}, {"tags", json::array()}}
                        .dump()),
         "[ai:distill] failed to save memory: The memory is 70000 bytes long; it may be at most 64 KiB (65536 bytes)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.reset();
        fake.script(c.reply);
        std::string err = run(chat(50));
        if (c.error_start.empty()) {
            EXPECT_EQ(err, "");
            continue;
        }
        // A reply read whole would be 256 MiB of text here.
        EXPECT_TRUE(err.starts_with(c.error_start)) << err.substr(0, 400);
        // The search starts at 1 to pass over the prefix at the very beginning, so a second report
        // in the same run would be found.
        EXPECT_EQ(err.find("[ai:distill]", 1), std::string::npos) << err.substr(0, 400);
        EXPECT_TRUE(err.ends_with("\n")) << err.substr(0, 400);
    }
    // The store was shared by every case, so a single memory proves that none of the failures
    // saved anything. Its importance of -0.2 was raised to 0.0.
    auto memories = saved();
    ASSERT_EQ(memories.size(), 1u);
    EXPECT_EQ(memories[0].importance, 0.0f);
}

TEST_F(Distill, AnEmptyConversationSendsNothing) {
    // None of these adds a transcript line: system and tool messages are left out and the
    // assistant text is only white space. The task stops before it contacts the service.
    std::vector<ai::ChatMessage> quiet = {message("system", "s"), message("tool", "t"), message("assistant", " \n")};
    EXPECT_EQ(run(quiet), "[ai:distill] distillation failed: Empty conversation, nothing to distill\n");
    EXPECT_TRUE(fake.requests().empty());
}

TEST_F(Distill, AServiceThatNeverAnswersIsGivenUpAfterFifteenSeconds) {
    fake.script(json{{"action", "never"}});
    auto start = std::chrono::steady_clock::now();
    std::string err = run(chat(50));
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(err.starts_with("[ai:distill] distillation failed: Distill request failed: ")) << err;
    // The test really waits out the timeout. The lower limit leaves a second of slack under
    // fifteen, the upper one ten seconds for a slow machine.
    EXPECT_GE(took, std::chrono::seconds(14));
    EXPECT_LT(took, std::chrono::seconds(25));
    EXPECT_TRUE(saved().empty());
}

TEST(DistillText, TranscriptCutAndFenceCleaning) {
    // "User: " takes six bytes, so this transcript is exactly kTranscriptLimit long and stays
    // whole. With one more x it is cut back to the limit, and the marker is added on top of that.
    std::vector<ai::ChatMessage> exact = {message("user", std::string(kTranscriptLimit - 6, 'x'))};
    EXPECT_EQ(build_distill_transcript(exact).size(), kTranscriptLimit);
    std::vector<ai::ChatMessage> over = {message("user", std::string(kTranscriptLimit - 5, 'x'))};
    std::string cut = build_distill_transcript(over);
    EXPECT_EQ(cut.size(), kTranscriptLimit + std::string("...\n[conversation truncated]").size());
    EXPECT_TRUE(cut.ends_with("x...\n[conversation truncated]"));
    // An empty user message keeps its line, unlike a blank assistant message.
    EXPECT_EQ(build_distill_transcript({message("user", "")}), "User: ");

    // Repeated fences are all taken off at both ends, along with the white space around them. Only
    // the lower-case word goes with its fence, so JSON stays in the next check.
    EXPECT_EQ(clean_distill_reply("  ```json```json\n{}\n``````  "), "{}");
    EXPECT_EQ(clean_distill_reply("```JSON {} ```"), "JSON {}");
}

}  // namespace
}  // namespace velsor::ai::memory
