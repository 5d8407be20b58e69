// The servers' tools as the assistant's tools: a call through a bridge tool
// reaches the real peer, answers the model and writes the log; the sync
// follows the connected servers and leaves the built-in tools alone.

#include "util/debug_log.hpp"
#include "mcp/bridge_tools.hpp"
#include "fault_peer.hpp"
#include "mcp/client.hpp"
#include "mcp/server_lifecycle.hpp"
#include "support/serve_process.hpp"
#include "util/utf8.hpp"

#include <gtest/gtest.h>

#include <csignal>

using namespace velsor;
using namespace velsor::mcp;
using nlohmann::json;

namespace {

using velsor::mcp::peers::fault_peer;

// Stands for a tool that came from no server: its name lacks the "mcp__" prefix, and a sync must
// leave it registered.
class BuiltIn final : public ai::Tool {
public:
    std::string name() const override { return "read_file"; }
    std::string description() const override { return "built in"; }
    json parameters() const override { return json::object(); }
    ai::ToolOutcome execute(const json&, ai::ToolContext&) override { return "read"; }
};

class Bridge : public ::testing::Test {
protected:
    // Writing to a pipe whose reader has ended raises SIGPIPE, which by default would end the
    // whole test program. When it is ignored, the write returns an error instead.
    static void SetUpTestSuite() { std::signal(SIGPIPE, SIG_IGN); }
    void SetUp() override {
        // `state` points at the object held in `states` and is set before the connection is tried,
        // because TearDown runs and uses it even when that assertion fails.
        state = &states.add(std::make_shared<McpState>(dir.path(), std::vector<McpServerConfig>{fault_peer("p")}));
        ASSERT_TRUE(mcp_client_connect(state->registry(), "p"));
        context.states = &states;
    }
    void TearDown() override { mcp_shutdown_all(*state); }

    // The text the model gets from the bridge tool `name` (registered by a sync).
    std::string call(const std::string& name, const json& args) {
        auto tool = tools.find(name);
        if (!tool) return "<not registered: " + name + ">";
        // Keeps two kinds of failure apart. A tool that fails itself shows as "<failed: ...>",
        // while trouble with the server comes back as ordinary text for the model, such as "MCP
        // tool call failed: ...".
        auto outcome = tool->execute(args, context);
        return outcome ? *outcome : "<failed: " + outcome.error().display() + ">";
    }
    // Needs at least one logged call, since back() on an empty log is undefined. Use the reference
    // before the next call, which may move or drop the entry.
    const McpToolCallLogEntry& last_log() { return state->registry().tool_logs.back(); }

    // Declared before `states`, so the folder is removed only after the state that was given its
    // path is gone.
    test::TempDir dir;
    StateRegistry states;
    McpState* state = nullptr;
    ai::ToolRegistry tools;
    ai::ToolContext context;
};

TEST_F(Bridge, ACallAnswersTheModelAndLogsTheOutcome) {
    // Connecting alone registers no tools; the sync does. A tool's name is "mcp__", the server id,
    // "__" and the server's own name for it, so `echo` on "p" becomes mcp__p__echo.
    sync_mcp_tools_to_registry(tools, *state);
    auto echo = tools.find("mcp__p__echo");
    ASSERT_TRUE(echo);
    EXPECT_EQ(echo->description(), "Echoes its text");
    EXPECT_EQ(echo->parameters(), json({{"type", "object"}}));

    struct Case {
        const char* name;
        json result;  // what the peer answers as the whole tools/call result
        std::string reply;
        std::string logged;
        bool is_error;
    };
    const json text_a = {{"type", "text"}, {"text", "A"}};
    // The model's text and the logged text differ only for flagged errors: the model reads "MCP
    // tool error: X", the log keeps "X" and sets `is_error`. In the last case the keys come out as
    // a, b although given as b, a, because json objects are kept sorted.
    const Case cases[] = {
        {"texts joined, others skipped",
         {{"content", {text_a, {{"type", "image"}, {"data", "x"}}, {{"type", "text"}, {"text", "B"}}}}},
         "A\nB", "A\nB", false},
        {"flagged error", {{"content", {{{"type", "text"}, {"text", "X"}}}}, {"isError", true}},
         "MCP tool error: X", "X", true},
        {"flagged error without text", {{"content", json::array()}, {"isError", true}}, "MCP tool error: ", "", true},
        {"no text items", {{"content", json::array()}}, "", "", false},
        {"another form is its JSON", {{"weird", {{"b", 1}, {"a", 2}}}}, R"({"weird":{"a":2,"b":1}})",
         R"({"weird":{"a":2,"b":1}})", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(call("mcp__p__reply", {{"result", c.result}}), c.reply) << c.name;
        EXPECT_EQ(last_log().tool_name, "reply") << c.name;
        EXPECT_EQ(last_log().result, c.logged) << c.name;
        EXPECT_EQ(last_log().is_error, c.is_error) << c.name;
    }

    // Set to an old value first, so that the last check can tell whether the failed call moved it.
    state->registry().last_seen["p"] = 1;
    EXPECT_EQ(call("mcp__p__fail", {{"n", 1}}), "MCP tool call failed: JSON-RPC error -32000: broken");
    const auto& failed = last_log();
    EXPECT_EQ(failed.server_id, "p");
    EXPECT_EQ(failed.arguments, R"({"n":1})");
    EXPECT_EQ(failed.result, "JSON-RPC error -32000: broken");
    EXPECT_TRUE(failed.is_error);
    EXPECT_GT(failed.timestamp, 1'000'000'000u);
    EXPECT_GT(state->registry().last_seen.at("p"), 1) << "a failed call still counts as seen";
}

TEST_F(Bridge, LongTextsReachTheServerAndTheModelWholeAndTheLogCut) {
    sync_mcp_tools_to_registry(tools, *state);
    // 1,998 bytes of "a", then a three-byte character across the 2,000-byte mark.
    const std::string text = std::string(1998, 'a') + "\xe2\x82\xac" + std::string(500, 'b');
    EXPECT_EQ(call("mcp__p__echo", {{"text", text}}), text);
    EXPECT_EQ(last_log().result, std::string(1998, 'a'));
    // The opening {"text":" takes 9 bytes, so the cut at 2000 falls among the 1998 one-byte
    // letters, where nothing is split and the full length is kept.
    EXPECT_EQ(last_log().arguments.size(), 2000u);
    EXPECT_TRUE(last_log().arguments.starts_with(R"({"text":"aaa)"));
}

TEST_F(Bridge, ACallToAServerWithoutClientChangesNothingAndNoStateFailsTheTool) {
    sync_mcp_tools_to_registry(tools, *state);
    state->registry().last_seen["p"] = 7;
    // extract takes the client out of the registry without destroying it, so it can still be shut
    // down properly. The bridge tools stay registered, as no sync runs afterwards.
    auto node = state->registry().clients.extract("p");
    mcp_client_shutdown(*node.mapped());
    EXPECT_EQ(call("mcp__p__echo", {{"text", "hi"}}), "MCP tool call failed: Server 'p' not connected");
    // The call reached no server, so it leaves no log entry and `last_seen` keeps its 7, unlike a
    // call that the server answers with an error.
    EXPECT_TRUE(state->registry().tool_logs.empty());
    EXPECT_EQ(state->registry().last_seen.at("p"), 7);

    // With no state to look in, the tool itself fails, so the reply has the "<failed: " form and
    // not the text meant for the model.
    StateRegistry empty;
    context.states = &empty;
    EXPECT_EQ(call("mcp__p__echo", json::object()), "<failed: Execution failed: MCP state not available>");
}

TEST_F(Bridge, TheLogKeepsTheNewestHundred) {
    sync_mcp_tools_to_registry(tools, *state);
    // The calls log "0" to "100", which is 101 entries. The limit of 100 pushes out the oldest, so
    // the log starts at "1".
    for (int i = 0; i < 101; ++i) call("mcp__p__echo", {{"text", std::to_string(i)}});
    const auto& logs = state->registry().tool_logs;
    ASSERT_EQ(logs.size(), 100u);
    EXPECT_EQ(logs.front().result, "1");
    EXPECT_EQ(logs.back().result, "100");
}

// What the store keeps of a peer's words is UTF-8 whatever came, so that the
// listings that write it out can never fail on it.
TEST(McpStore, LogsAndErrorsKeepOnlyUtf8) {
    McpRegistry registry;
    // \xff cannot occur in UTF-8, and \xc3 needs a continuation byte but meets "(". Each becomes
    // the three-byte replacement character EF BF BD, while "a" and "(" stay.
    const std::string bad = "a\xff\xc3(";
    registry.add_log({1, bad, bad, bad, bad + std::string(3000, 'x'), 2, true});
    registry.set_error("s", bad);
    const auto& entry = registry.tool_logs.back();
    const std::string& error = registry.errors["s"];
    for (const std::string* text : {&entry.server_id, &entry.tool_name, &entry.arguments, &entry.result, &error}) {
        EXPECT_TRUE(velsor::utf8::is_valid(*text)) << *text;
        EXPECT_TRUE(text->starts_with("a\xEF\xBF\xBD\xEF\xBF\xBD(")) << *text;
    }
    // Replacing makes the text longer, here from 3005 to 3008 bytes, so the limit has to hold for
    // the repaired text.
    EXPECT_LE(entry.result.size(), 2000u);
}

TEST_F(Bridge, TheSyncFollowsTheConnectedServersAndSkipsNamesTheChatWouldRefuse) {
    tools.register_tool(std::make_shared<BuiltIn>());
    // A leftover from a server that is not connected; the sync has to remove it.
    tools.register_tool(std::make_shared<McpBridgeTool>("gone", "old", "", json::object()));
    const std::string long_name(60, 'x');  // "mcp__q__" makes it 68 bytes
    // Of the three extra tools only "ok-1" may be offered: one name has a blank and the other is
    // too long once prefixed.
    state->registry().configs.push_back(
        fault_peer("q", {{"EXTRA_TOOLS", json::array({{{"name", "has space"}}, {{"name", long_name}}, {{"name", "ok-1"}}}).dump()}}));
    ASSERT_TRUE(mcp_client_connect(state->registry(), "q"));
    // Emptied here so that the count below sees only what the two syncs write.
    clear_debug_log();

    sync_mcp_tools_to_registry(tools, *state);
    // The second run must change nothing: no tool twice, none lost.
    sync_mcp_tools_to_registry(tools, *state);
    auto names = tools.names();
    EXPECT_EQ(names, (std::vector<std::string>{"mcp__p__die",  "mcp__p__echo",  "mcp__p__env",  "mcp__p__fail",
                                               "mcp__p__reply", "mcp__q__die",  "mcp__q__echo", "mcp__q__env",
                                               "mcp__q__fail", "mcp__q__ok-1", "mcp__q__reply", "read_file"}));
    int named = 0;
    for (const auto& e : debug_log_entries()) {
        if (e.module == "mcp" && (e.message.find("\"mcp__q__has space\"") != std::string::npos ||
                                  e.message.find("mcp__q__" + long_name) != std::string::npos)) {
            ++named;
        }
    }
    // Two refused tools times two syncs make 4, so the second sync reports them again.
    EXPECT_EQ(named, 4) << "each sync names both refused tools";

    // Only the client of "q" goes; its entry in `configs` stays. That its tools vanish shows that
    // the sync goes by connected clients, not by configured servers.
    auto node = state->registry().clients.extract("q");
    mcp_client_shutdown(*node.mapped());
    sync_mcp_tools_to_registry(tools, *state);
    EXPECT_FALSE(tools.find("mcp__q__echo"));
    EXPECT_TRUE(tools.find("mcp__p__echo"));
    EXPECT_TRUE(tools.find("read_file"));
}

TEST(BridgeNames, OnlyLettersDigitsUnderscoreAndDashUpTo64Bytes) {
    // The two long names sit on either side of the limit, 64 accepted and 65 refused. \xc3\xa9 is
    // a letter, but not an ASCII one, so it is refused like the dot and the blank.
    const std::pair<std::string, bool> cases[] = {
        {"mcp__files__read", true},  {"a-b_C9", true},        {std::string(64, 'a'), true},
        {std::string(65, 'a'), false}, {"", false},           {"mcp__a__b.c", false},
        {"mcp__a__b c", false},      {"mcp__a__\xc3\xa9", false},
    };
    for (const auto& [name, ok] : cases) EXPECT_EQ(is_offerable_tool_name(name), ok) << name;
}

}  // namespace
