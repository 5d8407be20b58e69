// Connecting to and calling a real child process: the fault peer misbehaves
// at each step of the exchange on request.

#include "fault_peer.hpp"
#include "mcp/client.hpp"
#include "mcp/server_lifecycle.hpp"
#include "support/serve_process.hpp"
#include "util/debug_log.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <thread>

#include <sys/wait.h>

using namespace velsor::mcp;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

constexpr const char* kTokenUnreadable =
    "Cannot read protected env value TOKEN: the secret store could not give it back. Unlock the keyring (or let it "
    "start) and connect again, or enter the value anew";

using velsor::mcp::peers::fault_peer;

// A zombie waiting for its new parent to reap it counts as gone.
bool process_exists(pid_t pid) {
    for (int i = 0; i < 40; ++i) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) return false;
        auto close = line.rfind(')');
        if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z') return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

std::pair<pid_t, pid_t> read_pids(const std::string& file) {
    for (int i = 0; i < 100; ++i) {
        std::ifstream in(file);
        pid_t a = 0, b = 0;
        if (in >> a >> b) return {a, b};
        std::this_thread::sleep_for(50ms);
    }
    return {0, 0};
}

class Client : public ::testing::Test {
protected:
    static void SetUpTestSuite() { std::signal(SIGPIPE, SIG_IGN); }
    velsor::test::TempDir dir;
    McpRegistry registry;
};

TEST_F(Client, ConnectsPastNotificationsServerRequestsAndStrayLines) {
    const std::string ids = dir.path() + "/ids";
    registry.configs = {fault_peer("a", {{"FAULT", "chatty"}, {"IDS_FILE", ids}})};
    ASSERT_TRUE(mcp_client_connect(registry, "a"));
    const auto& client = *registry.clients.at("a");
    ASSERT_EQ(client.tools.size(), 5u);
    EXPECT_EQ(client.tools[0].name, "echo");
    EXPECT_EQ(client.tools[0].description, "Echoes its text");
    EXPECT_EQ(client.tools[1].description, "");
    EXPECT_FALSE(registry.errors.contains("a"));
    EXPECT_GT(registry.last_seen.at("a"), 0);

    auto result = mcp_call_tool(*registry.clients.at("a"), "echo", {{"text", "hi"}});
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ((*result)["content"][0]["text"], "hi");
    EXPECT_EQ(velsor::test::read_whole_file(ids), "initialize 1\ntools/list 2\ntools/call 3\n");
}

TEST_F(Client, MessagesNestedTooDeeplyAreSkippedAndTheServerStillServes) {
    registry.configs = {fault_peer("a", {{"FAULT", "deep"}})};
    auto connected = mcp_client_connect(registry, "a");
    ASSERT_TRUE(connected) << connected.error();
    auto result = mcp_call_tool(*registry.clients.at("a"), "echo", {{"text", "hi"}});
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ((*result)["content"][0]["text"], "hi");
}

TEST_F(Client, EachFailingStepGivesItsTextAndLeavesNoProcess) {
    struct Case {
        const char* fault;
        const char* error;
    };
    const Case cases[] = {
        {"exit-on-init", "MCP server closed connection"},
        {"exit-on-list", "MCP server closed connection"},
        {"bad-utf8", "Read error: stream did not contain valid UTF-8"},
        {"init-error", "JSON-RPC error -32000: no thanks"},
    };
    for (const auto& c : cases) {
        const std::string pids = dir.path() + "/pids-" + c.fault;
        registry.configs = {fault_peer("f", {{"FAULT", c.fault}, {"GRANDCHILD", "1"}, {"PID_FILE", pids}})};
        auto connected = mcp_client_connect(registry, "f");
        ASSERT_FALSE(connected) << c.fault;
        EXPECT_EQ(connected.error(), c.error) << c.fault;
        EXPECT_EQ(registry.errors.at("f"), c.error);
        EXPECT_FALSE(registry.clients.contains("f"));
        auto [leader, grandchild] = read_pids(pids);
        ASSERT_GT(grandchild, 0) << c.fault;
        EXPECT_FALSE(process_exists(grandchild)) << c.fault << ": the grandchild outlived the failed connect";
    }
}

TEST_F(Client, ConfigurationFaultsAreReportedBeforeAnythingStarts) {
    auto http = fault_peer("h");
    http.transport = McpTransportType::Http;
    auto missing = fault_peer("m");
    missing.command = "/no/such/program";
    auto sealed = fault_peer("s", {{"TOKEN", "velsor-protected:mcp_env#4"}});
    registry.configs = {http, missing, sealed};

    EXPECT_EQ(mcp_client_connect(registry, "nobody").error(), "Server 'nobody' not found");
    EXPECT_FALSE(registry.errors.contains("nobody"));
    EXPECT_EQ(mcp_client_connect(registry, "h").error(), "HTTP transport requires a URL");
    EXPECT_TRUE(mcp_client_connect(registry, "m").error().starts_with("Failed to spawn MCP server: "));
    EXPECT_EQ(mcp_client_connect(registry, "s").error(), kTokenUnreadable);
    EXPECT_EQ(registry.errors.size(), 3u);
}

std::vector<std::string> tool_names(const McpClient& client) {
    std::vector<std::string> names;
    for (const auto& t : client.tools) names.push_back(t.name);
    return names;
}

std::vector<std::string> mcp_log_lines() {
    std::vector<std::string> lines;
    for (const auto& e : velsor::debug_log_entries()) {
        if (e.module == "mcp") lines.push_back(e.level + " " + e.message);
    }
    return lines;
}

// One entry the client cannot use must not cost the server its other tools.
TEST_F(Client, AMalformedToolIsLeftOutAndLoggedAndTheOthersAreKept) {
    velsor::clear_debug_log();
    const std::string extra =
        R"([{"description":"no name"},{"name":"null_text","description":null},{"name":7},"text",{"name":"kept","description":"K"}])";
    registry.configs = {fault_peer("b", {{"EXTRA_TOOLS", extra}})};
    ASSERT_TRUE(mcp_client_connect(registry, "b"));
    EXPECT_EQ(tool_names(*registry.clients.at("b")), (std::vector<std::string>{"echo", "env", "die", "reply", "fail", "kept"}));
    EXPECT_EQ(mcp_log_lines(), (std::vector<std::string>{
                                   R"(warn server "b": entry 6 of the tool list left out: it has no text "name")",
                                   R"(warn server "b": entry 7 of the tool list ("null_text") left out: its "description" is not text)",
                                   R"(warn server "b": entry 8 of the tool list (7) left out: it has no text "name")",
                                   R"(warn server "b": entry 9 of the tool list left out: it is not an object)",
                               }));
}

TEST_F(Client, ToolListPagesAreFollowedToTheEndOrTheCap) {
    velsor::clear_debug_log();
    registry.configs = {fault_peer("p", {{"PAGE_SIZE", "2"}, {"EXTRA_TOOLS", R"([{"name":"sixth"}])"}})};
    ASSERT_TRUE(mcp_client_connect(registry, "p"));
    EXPECT_EQ(tool_names(*registry.clients.at("p")),
              (std::vector<std::string>{"echo", "env", "die", "reply", "fail", "sixth"}));
    EXPECT_TRUE(mcp_log_lines().empty());

    registry.configs = {fault_peer("e", {{"ENDLESS", "1"}})};
    ASSERT_TRUE(mcp_client_connect(registry, "e"));
    const auto& endless = registry.clients.at("e")->tools;
    ASSERT_EQ(endless.size(), kMaxToolPages);
    EXPECT_EQ(endless.back().name, "t" + std::to_string(kMaxToolPages - 1));
    EXPECT_EQ(mcp_log_lines(), (std::vector<std::string>{
                                   R"(warn server "e": tools/list has more than 100 pages; only the first 100 were read (100 tools))"}));
}

TEST_F(Client, ADeadServerIsStartedAgainOnceForTheCall) {
    const std::string flag = dir.path() + "/died";
    registry.configs = {fault_peer("d", {{"DIE_FLAG", flag}})};
    ASSERT_TRUE(mcp_client_connect(registry, "d"));
    auto result = mcp_call_tool(*registry.clients.at("d"), "die", json::object());
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ((*result)["content"][0]["text"], "survived");

    // A server that answers with an error while alive is not restarted.
    auto refused = registry.clients.at("d")->transport->request("nonsense", std::nullopt);
    EXPECT_EQ(refused.error(), "JSON-RPC error -32601: Method not found");
    EXPECT_TRUE(registry.clients.at("d")->transport->is_alive());
}

TEST_F(Client, TheHealthCheckReconnectsAKilledServerAndShutdownEndsTheGroup) {
    const std::string pids = dir.path() + "/pids";
    McpState state(dir.path(), {fault_peer("k", {{"GRANDCHILD", "1"}, {"PID_FILE", pids}})});
    mcp_connect_all(state);
    auto [leader, grandchild] = read_pids(pids);
    ASSERT_GT(leader, 0);
    std::remove(pids.c_str());
    ::kill(leader, SIGKILL);
    std::this_thread::sleep_for(200ms);

    EXPECT_TRUE(mcp_health_check(state));
    EXPECT_TRUE(state.registry().clients.contains("k"));
    EXPECT_FALSE(process_exists(grandchild));
    EXPECT_FALSE(mcp_health_check(state));

    auto [new_leader, new_grandchild] = read_pids(pids);
    ASSERT_GT(new_grandchild, 0);
    mcp_shutdown_all(state);
    EXPECT_TRUE(state.registry().clients.empty());
    EXPECT_FALSE(process_exists(new_leader));
    EXPECT_FALSE(process_exists(new_grandchild));
}

}  // namespace
