// Real MCP servers from the npm registry (pinned in tests/mcp/peers), started
// over stdio and called through the bridge tools: the filesystem server on a
// temporary folder and the "everything" server, which sends a notification
// before its tools/list reply and can outlive the reply time limit.

#include "mcp/bridge_tools.hpp"
#include "mcp/client.hpp"
#include "mcp/server_lifecycle.hpp"
#include "support/serve_process.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>

using namespace velsor;
using namespace velsor::mcp;
using nlohmann::json;

namespace {

const std::filesystem::path kModules = std::filesystem::path(MCP_PEERS_DIR) / "node_modules" / "@modelcontextprotocol";

// The id doubles as the display name and turns up in tool names: with id "files" the server's
// read_text_file tool is registered as mcp__files__read_text_file. Fields not set here keep the
// defaults of McpServerConfig.
McpServerConfig node_peer(std::string id, const std::string& package, std::vector<std::string> args,
                          std::map<std::string, std::string> env = {}) {
    McpServerConfig c;
    c.id = id;
    c.name = id;
    c.command = "node";
    c.args = {(kModules / package / "dist" / "index.js").string()};
    // The script path has to stay first, because node runs its first plain argument as the script
    // and hands the rest to that script.
    c.args.insert(c.args.end(), args.begin(), args.end());
    c.env = std::move(env);
    return c;
}

class NpmPeers : public ::testing::Test {
protected:
    // Writing to a pipe whose reader has exited raises SIGPIPE, which by default ends the whole
    // test process; ignored, it becomes an ordinary write error. The setting is process-wide.
    static void SetUpTestSuite() { std::signal(SIGPIPE, SIG_IGN); }
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(kModules / "server-everything"))
            << "the test peers are missing: run scripts/setup.sh (npm ci in tests/mcp/peers)";
    }
    // This runs even when an ASSERT ended the test early, and before the members below are
    // destroyed, so state is still valid here.
    void TearDown() override { mcp_shutdown_all(state); }
    // Folds three outcomes into one string: a missing tool, a result, or the display text of an
    // error. Tests can therefore compare a refusal or a time-out the same way as a reply.
    std::string call(const std::string& name, const json& args) {
        auto tool = tools.find(name);
        if (!tool) return "<not registered: " + name + ">";
        auto outcome = tool->execute(args, context);
        return outcome ? *outcome : outcome.error().display();
    }
    // The order of these members matters: state is built from dir and lives in states, and context
    // points to states. Destruction runs backwards, so the folder goes last.
    test::TempDir dir;
    StateRegistry states;
    McpState& state = states.add(std::make_shared<McpState>(dir.path(), std::vector<McpServerConfig>{}));
    ai::ToolRegistry tools;
    ai::ToolContext context{.states = &states};
};

TEST_F(NpmPeers, TheFilesystemServerReadsInsideItsFolderAndRefusesOutside) {
    std::filesystem::create_directory(dir.path() + "/root");
    std::ofstream(dir.path() + "/root/note.md") << "# hello\n";
    std::ofstream(dir.path() + "/secret.txt") << "no";
    state.registry().configs = {node_peer("files", "server-filesystem", {dir.path() + "/root"})};
    mcp_connect_all(state);
    ASSERT_TRUE(state.registry().clients.contains("files")) << state.registry().errors["files"];
    sync_mcp_tools_to_registry(tools, state);

    auto read = tools.find("mcp__files__read_text_file");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->parameters()["type"], "object");
    EXPECT_EQ(call("mcp__files__read_text_file", {{"path", dir.path() + "/root/note.md"}}), "# hello\n");
    std::string refused = call("mcp__files__read_text_file", {{"path", dir.path() + "/secret.txt"}});
    EXPECT_TRUE(refused.starts_with("MCP tool error: ")) << refused;
    EXPECT_NE(refused.find("Access denied"), std::string::npos) << refused;
    // Each call leaves one log entry, a refused one included; looking up the tool and its
    // parameters leaves none. The size is asserted first because the next lines index into the
    // log.
    ASSERT_EQ(state.registry().tool_logs.size(), 2u);
    EXPECT_FALSE(state.registry().tool_logs[0].is_error);
    EXPECT_TRUE(state.registry().tool_logs[1].is_error);
}

TEST_F(NpmPeers, TheEverythingServerConnectsSeesItsEnvironmentAndAnswersAfterATimeOut) {
    state.registry().configs = {node_peer("every", "server-everything", {"stdio"}, {{"VELSOR_PROBE", "probe-value"}})};
    mcp_connect_all(state);
    ASSERT_TRUE(state.registry().clients.contains("every")) << state.registry().errors["every"];
    sync_mcp_tools_to_registry(tools, state);

    EXPECT_NE(call("mcp__every__get-env", json::object()).find("probe-value"), std::string::npos);

    // The reply comes after the limit; the next call must get its own reply,
    // not the late one.
    EXPECT_EQ(call("mcp__every__trigger-long-running-operation", {{"duration", 35}, {"steps", 1}}),
              "MCP tool call failed: MCP request timed out (30s)");
    // The 35 s operation overruns the 30 s limit by about 5 s, so its own reply is still due when
    // this request goes out.
    EXPECT_EQ(call("mcp__every__echo", {{"message", "after"}}), "Echo: after");
    EXPECT_EQ(state.registry().tool_logs.back().result, "Echo: after");
}

}  // namespace
