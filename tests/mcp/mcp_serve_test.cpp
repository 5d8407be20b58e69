// The MCP commands through the real program in --serve mode, with the fault
// peer as the server.

#include "support/serve_process.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <thread>

using namespace velsor::test;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

const std::string kPeer = std::string(MCP_PEERS_DIR) + "/fault_peer.py";

class McpServe : public ::testing::Test {
protected:
    void start() {
        server.reset();
        server = std::make_unique<ServeInstance>(VELSOR_BINARY, std::vector<std::string>{},
                                                 std::map<std::string, std::optional<std::string>>{
                                                     {"LOCALAPPDATA", data.path()},
                                                     {"HOME", home.path()},
                                                     {"XDG_CONFIG_HOME", std::nullopt},
                                                     {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
                                                 });
        ASSERT_TRUE(server->started()) << server->process().stderr_text();
    }
    json config(const std::string& id, json env = json::object()) {
        return {{"id", id},       {"name", "Peer " + id}, {"command", "python3"}, {"args", {kPeer}},
                {"env", env},     {"enabled", true},      {"transport", "stdio"}};
    }
    // The list once the server `id` shows `connected` (or an error), waiting for the ready step.
    json wait_for(const std::string& id) {
        for (int i = 0; i < 200; ++i) {
            auto list = server->call("mcp_list_servers").json();
            for (const auto& row : list) {
                if (row["id"] == id && (row["connected"] == true || !row["error"].is_null())) return row;
            }
            std::this_thread::sleep_for(100ms);
        }
        return nullptr;
    }
    std::string file() const { return data.path() + "/velsor/mcp-servers.json"; }
    TempDir data, home;
    std::unique_ptr<ServeInstance> server;
};

TEST_F(McpServe, ServersAreAddedListedKeptAcrossARunAndRemoved) {
    start();
    EXPECT_EQ(server->call("mcp_list_servers").body, "[]");
    auto added = server->call("mcp_add_server", {{"config", config("peer", {{"IDS_FILE", data.path() + "/ids"}})}});
    ASSERT_EQ(added.status, 200) << added.body;
    EXPECT_EQ(added.body, "null");
    auto rows = server->call("mcp_list_servers").json();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["connected"], true);
    EXPECT_EQ(rows[0]["tool_count"], 3);
    EXPECT_TRUE(rows[0]["error"].is_null());
    EXPECT_TRUE(rows[0]["last_seen"].is_number_unsigned());
    auto tools = server->call("mcp_list_tools").json();
    ASSERT_EQ(tools.size(), 3u);
    EXPECT_TRUE(server->call("mcp_list_tools").body.starts_with(
        R"([{"server_id":"peer","server_name":"Peer peer","name":"echo","description":"Echoes its text","input_schema":{"type":"object"}},)"));
    EXPECT_EQ(server->call("mcp_tool_logs").body, "[]");

    // The value the child gets is kept in the secret store, not in the file;
    // the next run gives it back (the peer answers initialize with an error
    // only when it sees it).
    auto failing = server->call("mcp_add_server", {{"config", config("loud", {{"FAULT", "init-error"}})}});
    EXPECT_EQ(failing.status, 400);
    EXPECT_EQ(failing.json(), "JSON-RPC error -32000: no thanks");
    EXPECT_EQ(read_whole_file(file()).find("init-error"), std::string::npos) << read_whole_file(file());

    start();
    auto loud = wait_for("loud");
    EXPECT_EQ(loud["error"], "JSON-RPC error -32000: no thanks") << loud;
    EXPECT_EQ(wait_for("peer")["connected"], true);

    EXPECT_EQ(server->call("mcp_remove_server", {{"id", "peer"}}).body, "null");
    EXPECT_EQ(server->call("mcp_remove_server", {{"id", "nobody"}}).body, "null");
    rows = server->call("mcp_list_servers").json();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["id"], "loud");

    auto restart = server->call("mcp_restart_server", {{"id", "ghost"}});
    EXPECT_EQ(restart.json(), "Server 'ghost' not found");
    auto bad = server->call("mcp_add_server", {{"config", {{"id", "x"}, {"name", "X"}, {"transport", "STDIO"}}}});
    EXPECT_EQ(bad.status, 400);
    EXPECT_NE(bad.body.find("unknown variant `STDIO`, expected `stdio` or `http`"), std::string::npos) << bad.body;
}

TEST_F(McpServe, NoProcessOfAServerIsLeftAfterRestartRemoveAndExit) {
    start();
    const std::string pids = data.path() + "/pids";
    auto read_pids = [&] {
        std::pair<pid_t, pid_t> got{0, 0};
        for (int i = 0; i < 100 && !got.second; ++i) {
            std::ifstream in(pids);
            in >> got.first >> got.second;
            if (!got.second) std::this_thread::sleep_for(50ms);
        }
        std::remove(pids.c_str());
        return got;
    };
    auto gone = [](pid_t pid) {
        for (int i = 0; i < 60; ++i) {
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            std::string line;
            if (!std::getline(stat, line)) return true;
            if (line[line.rfind(')') + 2] == 'Z') return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    };
    ASSERT_EQ(server->call("mcp_add_server", {{"config", config("g", {{"GRANDCHILD", "1"}, {"PID_FILE", pids}})}}).status,
              200);
    auto first = read_pids();
    ASSERT_EQ(server->call("mcp_restart_server", {{"id", "g"}}).status, 200);
    EXPECT_TRUE(gone(first.first) && gone(first.second));
    auto second = read_pids();
    ASSERT_EQ(server->call("mcp_remove_server", {{"id", "g"}}).status, 200);
    EXPECT_TRUE(gone(second.first) && gone(second.second));

    ASSERT_EQ(server->call("mcp_add_server", {{"config", config("g", {{"GRANDCHILD", "1"}, {"PID_FILE", pids}})}}).status,
              200);
    auto third = read_pids();
    server.reset();
    EXPECT_TRUE(gone(third.first) && gone(third.second));
}

}  // namespace
