// The MCP commands through the real program in --serve mode, with the fault
// peer as the server; a chat whose loopback model calls a bridge tool, and the
// real filesystem server whose results pass the door to the model.

#include "ai/tools/chat_script.hpp"
#include "support/chat_fake.hpp"
#include "support/event_stream.hpp"
#include "support/serve_process.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

using namespace velsor::test;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

constexpr const char* kTokenUnreadable =
    "Cannot read protected env value TOKEN: the secret store could not give it back. Unlock the keyring (or let it "
    "start) and connect again, or enter the value anew";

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
    EXPECT_EQ(added.body, R"({"started":true,"error":null})");
    auto rows = server->call("mcp_list_servers").json();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["connected"], true);
    EXPECT_EQ(rows[0]["tool_count"], 5);
    EXPECT_TRUE(rows[0]["error"].is_null());
    EXPECT_TRUE(rows[0]["last_seen"].is_number_unsigned());
    auto tools = server->call("mcp_list_tools").json();
    ASSERT_EQ(tools.size(), 5u);
    EXPECT_TRUE(server->call("mcp_list_tools").body.starts_with(
        R"([{"server_id":"peer","server_name":"Peer peer","name":"echo","description":"Echoes its text","input_schema":{"type":"object"}},)"));
    EXPECT_EQ(server->call("mcp_tool_logs").body, "[]");

    // The value the child gets is kept in the secret store, not in the file;
    // the next run gives it back (the peer answers initialize with an error
    // only when it sees it).
    auto failing = server->call("mcp_add_server", {{"config", config("loud", {{"FAULT", "init-error"}})}});
    EXPECT_EQ(failing.status, 200);
    EXPECT_EQ(failing.json(), (json{{"started", false}, {"error", "JSON-RPC error -32000: no thanks"}}));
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

// The secrets of a list set aside as unreadable wait for its return: only a
// server the user removes loses them.
TEST_F(McpServe, AListSetAsideKeepsItsServersSecretsUntilItIsRestored) {
    start();
    ASSERT_EQ(server->call("mcp_add_server", {{"config", config("keep", {{"TOKEN", "t0k3n"}})}}).status, 200);
    const std::string good = read_whole_file(file());
    ASSERT_EQ(good.find("t0k3n"), std::string::npos);
    server.reset();

    std::ofstream(file(), std::ios::trunc) << "[{\"id\": \"keep\",";
    start();
    EXPECT_EQ(server->call("mcp_list_servers").body, "[]");
    auto moved = server->call("set_aside_files").json();
    ASSERT_EQ(moved.size(), 1u) << moved;
    EXPECT_EQ(moved[0]["file"], file());
    EXPECT_EQ(read_whole_file(moved[0]["kept_as"]), "[{\"id\": \"keep\",");
    ASSERT_EQ(server->call("mcp_add_server", {{"config", config("new")}}).status, 200);
    server.reset();

    // The user puts their list back: its server still gets its value.
    std::ofstream(file(), std::ios::trunc) << good;
    start();
    auto row = wait_for("keep");
    EXPECT_EQ(row["connected"], true) << row;
    EXPECT_TRUE(row["error"].is_null()) << row;

    ASSERT_EQ(server->call("mcp_remove_server", {{"id", "keep"}}).status, 200);
    server.reset();
    std::ofstream(file(), std::ios::trunc) << good;
    start();
    EXPECT_EQ(wait_for("keep")["error"], kTokenUnreadable) << "removed: its secret went with it";
}

TEST_F(McpServe, AFailedSaveChangesNothingInMemory) {
    start();
    ASSERT_EQ(server->call("mcp_add_server", {{"config", config("a")}}).status, 200);
    std::filesystem::remove(file());
    std::filesystem::create_directories(file() + "/in-the-way");
    const std::string ids = data.path() + "/b-ids";
    auto added = server->call("mcp_add_server", {{"config", config("b", {{"IDS_FILE", ids}})}});
    EXPECT_EQ(added.status, 400);
    EXPECT_EQ(added.json(), "Failed to save MCP servers: Is a directory (os error 21)");
    auto removed = server->call("mcp_remove_server", {{"id", "a"}});
    EXPECT_EQ(removed.status, 400);
    auto rows = server->call("mcp_list_servers").json();
    ASSERT_EQ(rows.size(), 1u) << rows;
    EXPECT_EQ(rows[0]["id"], "a");
    EXPECT_EQ(rows[0]["connected"], true);
    EXPECT_FALSE(std::filesystem::exists(ids)) << "the server whose save failed was started";
    EXPECT_EQ(server->call("mcp_list_tools").json().size(), 5u);
}

// A server that cannot start is added all the same, and the answer says so
// and why; one whose tool list is no list is an error, never "connected with
// no tools".
TEST_F(McpServe, AServerSavedThatCannotStartIsAddedAndTheAnswerSaysWhy) {
    start();
    json missing = config("missing");
    missing["command"] = "velsor-no-such-program";
    struct Case {
        json config;
        std::string error;
    };
    const Case cases[] = {
        {missing, "Failed to spawn MCP server: No such file or directory"},
        {config("list", {{"FAULT", "tools-not-array"}}),
         R"(The server's tool list is not a list of tools: tools/list answered {"tools":{"echo":{"description":"an object, not a list"}}})"},
        {config("gone", {{"FAULT", "exit-on-init"}}), "MCP server closed connection"},
    };
    for (const auto& c : cases) {
        auto added = server->call("mcp_add_server", {{"config", c.config}});
        EXPECT_EQ(added.status, 200) << added.body;
        EXPECT_EQ(added.json(), (json{{"started", false}, {"error", c.error}})) << c.config["id"];
    }
    const auto rows = server->call("mcp_list_servers").json();
    ASSERT_EQ(rows.size(), std::size(cases));
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i]["id"], cases[i].config["id"]);
        EXPECT_EQ(rows[i]["connected"], false);
        EXPECT_EQ(rows[i]["error"], cases[i].error);
    }
    EXPECT_EQ(server->call("mcp_list_tools").json().size(), 0u);
    EXPECT_NE(read_whole_file(file()).find("velsor-no-such-program"), std::string::npos) << "saved";
}

// A server that never answers its handshake holds up no other MCP command,
// at start or when it is added; its row says it is connecting meanwhile.
TEST_F(McpServe, AServerThatNeverAnswersHoldsUpNothingElse) {
    std::filesystem::create_directories(data.path() + "/velsor");
    std::ofstream(file()) << json::array({config("deaf", {{"FAULT", "deaf"}}), config("early")}).dump();
    start();
    // Well inside the handshake's 30 s, with room for a loaded machine.
    constexpr auto kPrompt = 15s;
    auto timed = [&](const std::string& command, const json& args = json::object()) {
        auto started = std::chrono::steady_clock::now();
        auto reply = server->call(command, args);
        EXPECT_LT(std::chrono::steady_clock::now() - started, kPrompt) << command;
        return reply;
    };
    // The saved server after the deaf one connects at start-up while the deaf one still waits.
    json row, early;
    for (int i = 0; i < 150; ++i) {
        auto list = timed("mcp_list_servers").json();
        row = list.at(0);
        early = list.at(1);
        if (row["connecting"] == true && early["connected"] == true) break;
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(row["connecting"], true) << row;
    EXPECT_EQ(row["connected"], false);
    EXPECT_EQ(early["connected"], true) << early;
    EXPECT_EQ(timed("sync_mcp_tools").status, 200);
    EXPECT_EQ(timed("mcp_add_server", {{"config", config("ok")}}).json()["started"], true);
    EXPECT_EQ(timed("mcp_list_tools").json().size(), 10u);

    auto stuck = std::async(std::launch::async, [&] {
        return server->call("mcp_add_server", {{"config", config("deaf2", {{"FAULT", "deaf"}})}});
    });
    bool seen_connecting = false;
    for (int i = 0; i < 100 && !seen_connecting; ++i) {
        for (const auto& r : timed("mcp_list_servers").json()) seen_connecting |= r["id"] == "deaf2" && r["connecting"] == true;
        if (!seen_connecting) std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(seen_connecting);
    EXPECT_EQ(timed("mcp_restart_server", {{"id", "ok"}}).body, "null");
    EXPECT_EQ(timed("mcp_remove_server", {{"id", "deaf"}}).body, "null");
    EXPECT_EQ(stuck.wait_for(40s), std::future_status::ready);
    EXPECT_EQ(stuck.get().json(), (json{{"started", false}, {"error", "MCP request timed out (30s)"}}));
}

std::string sse(const json& chunk) { return "data: " + chunk.dump() + "\n\n"; }

json tool_call_reply(const std::string& name, const json& arguments) {
    json call = {{"index", 0}, {"id", "c1"}, {"function", {{"name", name}, {"arguments", arguments.dump()}}}};
    json chunk = {{"choices", {{{"delta", {{"tool_calls", {call}}}}, {"finish_reason", "tool_calls"}}}}};
    return {{"status", 200}, {"body", sse(chunk)}};
}

json answer_reply() {
    return {{"status", 200}, {"body", sse({{"choices", {{{"delta", {{"content", "ok"}}}, {"finish_reason", "stop"}}}}})}};
}

// The names of the tools a request to the model offered.
std::vector<std::string> offered(const json& request) {
    std::vector<std::string> names;
    json body = json::parse(request["body"].get<std::string>());
    for (const auto& tool : body.value("tools", json::array())) names.push_back(tool["function"]["name"]);
    return names;
}

bool offers(const json& request, const std::string& name) {
    auto names = offered(request);
    return std::find(names.begin(), names.end(), name) != names.end();
}

TEST_F(McpServe, AChatCallsAnAddedServersToolAndARemovedServersToolsAreGone) {
    ChatFake fake;
    ASSERT_TRUE(fake.started());
    start();
    ASSERT_EQ(server->call("mcp_add_server", {{"config", config("peer")}}).status, 200);
    json chat = {{"sessionId", "mcp-1"},
                 {"messages", json::array({{{"role", "user"}, {"content", "use the tool"}}})},
                 {"config", {{"api_url", fake.url()}, {"api_key", "k"}, {"model", "m"}, {"temperature", 1}, {"max_tokens", 9}}},
                 {"deepMode", false}};

    fake.script(json::array({tool_call_reply("mcp__peer__echo", {{"text", "from the model"}}), answer_reply()}));
    ASSERT_EQ(server->call("ai_chat", chat).body, "null");
    auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(offers(requests[0], "mcp__peer__echo")) << requests[0]["body"];
    json second = json::parse(requests[1]["body"].get<std::string>());
    EXPECT_EQ(second["messages"].back()["role"], "tool");
    EXPECT_EQ(second["messages"].back()["content"], "from the model");

    auto logs = server->call("mcp_tool_logs").json();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0]["server_id"], "peer");
    EXPECT_EQ(logs[0]["tool_name"], "echo");
    EXPECT_EQ(logs[0]["arguments"], R"({"text":"from the model"})");
    EXPECT_EQ(logs[0]["result"], "from the model");
    EXPECT_EQ(logs[0]["is_error"], false);

    ASSERT_EQ(server->call("mcp_remove_server", {{"id", "peer"}}).status, 200);
    fake.reset();
    fake.script(json::array({answer_reply()}));
    ASSERT_EQ(server->call("ai_chat", chat).body, "null");
    requests = fake.requests();
    ASSERT_EQ(requests.size(), 1u);
    for (const auto& name : offered(requests[0])) EXPECT_FALSE(name.starts_with("mcp__")) << name;
}

// A server's tool reads files on its own side, where no guard of the program
// looks: what it returns passes the door to the model as every result does.
// The filesystem server pointed at the workspace hands back a .env and a key
// under a plain name; with every question denied the model gets neither, and
// a plain note comes back whole, unasked.
TEST_F(McpServe, WhatAServersToolReadsPassesTheDoorToTheModel) {
    const std::filesystem::path modules = std::filesystem::path(MCP_PEERS_DIR) / "node_modules" / "@modelcontextprotocol";
    ASSERT_TRUE(std::filesystem::exists(modules / "server-filesystem")) << "run scripts/setup.sh (npm ci in tests/mcp/peers)";
    const std::filesystem::path root = std::filesystem::path(home.path()) / "project";
    std::filesystem::create_directories(root / "keys");
    std::string key = "-----BEGIN OPENSSH PRIVATE KEY-----\n";
    for (int line = 0; line < 3; ++line) key += std::string(60, "QmFzZTY0"[line]) + "Zm9v\n";
    key += "-----END OPENSSH PRIVATE KEY-----\n";
    std::ofstream(root / ".env") << "API_TOKEN=plain-value-of-the-env\n";
    std::ofstream(root / "keys" / "backup.txt") << key;
    std::ofstream(root / "notes.md") << "# notes\n";
    ChatFake fake;
    ASSERT_TRUE(fake.started());
    start();
    const json files = {{"id", "files"},
                        {"name", "Files"},
                        {"command", "node"},
                        {"args", {(modules / "server-filesystem" / "dist" / "index.js").string(), root.string()}},
                        {"env", json::object()},
                        {"enabled", true},
                        {"transport", "stdio"}};
    ASSERT_EQ(server->call("mcp_add_server", {{"config", files}}).status, 200);
    ASSERT_EQ(wait_for("files")["connected"], true);
    const chat_script::ToolCalls calls = {
        {"mcp__files__read_text_file", {{"path", (root / ".env").string()}}},
        {"mcp__files__read_text_file", {{"path", (root / "keys" / "backup.txt").string()}}},
        {"mcp__files__read_text_file", {{"path", (root / "notes.md").string()}}},
    };
    fake.script(chat_script::script_of(calls));
    EventStream events(server->base_url(), server->token());
    ASSERT_TRUE(events.wait_connected(5s));
    auto chat = std::async(std::launch::async, [&] { return server->call("ai_chat", chat_script::chat_args("door", root, fake)); });
    const auto asked = chat_script::deny_every_question(*server, events);
    EXPECT_EQ(chat.get().status, 200);
    const auto results = chat_script::results_of_all(fake, calls);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_NE(asked[0].find(".env is a credential file by its name"), std::string::npos) << asked[0];
    EXPECT_NE(asked[1].find("line 2 of what mcp__files__read_text_file returned holds what looks like a private key"),
              std::string::npos)
        << asked[1];
    EXPECT_EQ(results[0], "[secret withheld]");
    EXPECT_NE(results[1].find("-----BEGIN OPENSSH PRIVATE KEY-----\n[secret withheld]"), std::string::npos) << results[1];
    EXPECT_EQ(results[2], "# notes\n");
    const std::string sent = fake.requests().dump();
    EXPECT_EQ(sent.find("plain-value-of-the-env"), std::string::npos);
    EXPECT_EQ(sent.find(std::string(60, 'Q')), std::string::npos);
}

// What a scripted HTTP server answers to one JSON-RPC message: `rest`
// follows the envelope's id and is sent as bytes 0-255, so that a reply can
// hold a byte that is not UTF-8.
json http_answer(int id, const std::string& rest) {
    return {{"status", 200},
            {"headers", {{"Content-Type", "application/json"}}},
            {"pieces", json::array({{{"data", R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + "," + rest},
                                     {"encoding", "latin1"}}})}};
}

json http_handshake() {
    return json::array({http_answer(1, R"("result":{"protocolVersion":"2024-11-05"}})"),
                        {{"status", 202}, {"body", ""}},
                        http_answer(2, R"("result":{"tools":[{"name":"look","inputSchema":{"type":"object"}}]}})")});
}

json http_config(const std::string& id, const std::string& url) {
    return {{"id", id},       {"name", "Web " + id}, {"command", ""}, {"args", json::array()},
            {"env", json::object()}, {"enabled", true}, {"transport", "http"}, {"url", url}};
}

json chat_args(const ChatFake& model) {
    return {{"sessionId", "peer-faults"},
            {"messages", json::array({{{"role", "user"}, {"content", "use the tool"}}})},
            {"config", {{"api_url", model.url()}, {"api_key", "k"}, {"model", "m"}, {"temperature", 1}, {"max_tokens", 9}}},
            {"deepMode", false}};
}

// The text the model got back as the result of its one tool call.
std::string tool_result_sent(ChatFake& model) {
    auto requests = model.requests();
    if (requests.size() != 2) return "<" + std::to_string(requests.size()) + " requests>";
    json second = json::parse(requests[1]["body"].get<std::string>());
    return second["messages"].back()["content"].get<std::string>();
}

// A server that answers with a byte that is not UTF-8 fails its own exchange
// with a clear error; every list stays readable, also after a restart.
TEST_F(McpServe, AServerAnsweringBytesThatAreNotUtf8BreaksOnlyItself) {
    ChatFake good_web, bad_init, bad_tool, model;
    ASSERT_TRUE(good_web.started() && bad_init.started() && bad_tool.started() && model.started());
    start();
    const std::string not_utf8 = "Read error: stream did not contain valid UTF-8";
    good_web.script(http_handshake());
    ASSERT_EQ(server->call("mcp_add_server", {{"config", http_config("good", good_web.url())}}).status, 200);
    ASSERT_EQ(server->call("mcp_add_server", {{"config", config("stdio")}}).status, 200);

    bad_init.script(json::array({http_answer(1, "\"result\":{\"x\":\"\xc3\xbf\"}}")}));
    auto added = server->call("mcp_add_server", {{"config", http_config("badinit", bad_init.url())}});
    EXPECT_EQ(added.status, 200);
    EXPECT_EQ(added.json()["error"], not_utf8) << added.body;

    auto tool_script = http_handshake();
    tool_script.push_back(http_answer(3, "\"result\":{\"content\":[{\"type\":\"text\",\"text\":\"\xc3\xbf\"}]}}"));
    bad_tool.script(tool_script);
    ASSERT_EQ(server->call("mcp_add_server", {{"config", http_config("badtool", bad_tool.url())}}).status, 200);
    model.script(json::array({tool_call_reply("mcp__badtool__look", json::object()), answer_reply()}));
    ASSERT_EQ(server->call("ai_chat", chat_args(model)).body, "null");
    EXPECT_EQ(tool_result_sent(model), "MCP tool call failed: " + not_utf8);

    auto check_lists = [&](const char* when) {
        auto listed = server->call("mcp_list_servers");
        ASSERT_EQ(listed.status, 200) << when << ": " << listed.body;
        std::map<std::string, json> rows;
        for (const auto& row : listed.json()) rows[row["id"]] = row;
        EXPECT_EQ(rows["good"]["connected"], true) << when;
        EXPECT_EQ(rows["stdio"]["connected"], true) << when;
        EXPECT_EQ(rows["badinit"]["error"], not_utf8) << when;
        EXPECT_EQ(server->call("mcp_list_tools").status, 200) << when;
    };
    check_lists("after the bad answers");
    auto logs = server->call("mcp_tool_logs");
    ASSERT_EQ(logs.status, 200) << logs.body;
    ASSERT_EQ(logs.json().size(), 1u);
    EXPECT_EQ(logs.json()[0]["result"], not_utf8);
    EXPECT_EQ(logs.json()[0]["is_error"], true);

    // The next run connects each saved server again and meets the same answers.
    good_web.script(http_handshake());
    bad_init.script(json::array({http_answer(1, "\"result\":{\"x\":\"\xc3\xbf\"}}")}));
    bad_tool.script(http_handshake());
    start();
    wait_for("good");
    wait_for("stdio");
    wait_for("badtool");
    wait_for("badinit");
    check_lists("after a restart");
}

// A reply that names the waiting request but cannot be read fails that
// request at once with the reader's error; waiting for another reply to the
// same id would only end at the time limit.
TEST_F(McpServe, AnUnreadableReplyToTheWaitingRequestFailsItAtOnce) {
    struct Case {
        const char* name;
        std::string rest;  // after '{"jsonrpc":"2.0","id":N,'
        std::string error_start;
    };
    const Case cases[] = {
        {"cut short", R"("result":{"content":[{"type":"text","te)", "MCP tool call failed: Parse response error: "},
        {"lone surrogate", R"("result":{"content":[{"type":"text","text":"\ud800"}]}})",
         "MCP tool call failed: Parse response error: "},
        {"bad escape", R"("result":"\q"})", "MCP tool call failed: Parse response error: "},
        {"not UTF-8", "\"result\":\"\xc3\xbf\"}", "MCP tool call failed: Read error: stream did not contain valid UTF-8"},
    };
    ChatFake model;
    ASSERT_TRUE(model.started());
    start();
    for (const auto& c : cases) {
        model.reset();
        ASSERT_EQ(server->call("mcp_add_server", {{"config", config("raw", {{"RAW_REPLY", c.rest}})}}).status, 200) << c.name;
        model.script(json::array({tool_call_reply("mcp__raw__echo", {{"text", "hi"}}), answer_reply()}));
        ASSERT_EQ(server->call("ai_chat", chat_args(model)).body, "null") << c.name;
        std::string sent = tool_result_sent(model);
        EXPECT_TRUE(sent.starts_with(c.error_start)) << c.name << ": " << sent;
        EXPECT_EQ(server->call("mcp_tool_logs").status, 200) << c.name;
        EXPECT_EQ(server->call("mcp_list_servers").status, 200) << c.name;
    }
}

// The live processes whose environment holds `entry` ("NAME=value").
std::vector<pid_t> processes_with(const std::string& entry) {
    std::vector<pid_t> found;
    for (const auto& dir : std::filesystem::directory_iterator("/proc")) {
        const std::string name = dir.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string environ = read_whole_file(dir.path().string() + "/environ");
        std::string stat = read_whole_file(dir.path().string() + "/stat");
        auto close = stat.rfind(')');
        bool zombie = close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
        if (!zombie && (std::string(1, '\0') + environ).find(std::string(1, '\0') + entry + '\0') != std::string::npos) {
            found.push_back(std::stoi(name));
        }
    }
    return found;
}

bool none_left(const std::string& entry) {
    for (int i = 0; i < 60; ++i) {
        if (processes_with(entry).empty()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

// npx starts the server as a child of its own: ending npx alone would leave it running.
TEST_F(McpServe, AServerStartedThroughNpxLeavesNoProcessAfterRestartRemoveAndExit) {
    start();
    const std::string probe = data.path();
    const std::string entry = "VELSOR_NPX_PROBE=" + probe;
    json npx = {{"id", "npx"},
                {"name", "Through npx"},
                {"command", "npx"},
                {"args", {"--offline", "--prefix", MCP_PEERS_DIR, "--no-install", "mcp-server-everything", "stdio"}},
                {"env", {{"VELSOR_NPX_PROBE", probe}}},
                {"enabled", true},
                {"transport", "stdio"}};
    auto added = server->call("mcp_add_server", {{"config", npx}});
    ASSERT_EQ(added.status, 200) << added.body;
    auto first = processes_with(entry);
    ASSERT_GE(first.size(), 2u) << "npx and the server it started";

    ASSERT_EQ(server->call("mcp_restart_server", {{"id", "npx"}}).status, 200);
    auto old_left = [&] {
        auto now = processes_with(entry);
        return std::ranges::any_of(first, [&](pid_t pid) { return std::ranges::find(now, pid) != now.end(); });
    };
    for (int i = 0; i < 60 && old_left(); ++i) std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(old_left()) << "a process of the first start outlived the restart";
    ASSERT_GE(processes_with(entry).size(), 2u);
    ASSERT_EQ(server->call("mcp_remove_server", {{"id", "npx"}}).status, 200);
    EXPECT_TRUE(none_left(entry));

    ASSERT_EQ(server->call("mcp_add_server", {{"config", npx}}).status, 200);
    ASSERT_GE(processes_with(entry).size(), 2u);
    server.reset();
    EXPECT_TRUE(none_left(entry));
}

TEST_F(McpServe, TheMonitorStartsAKilledServerAgainWithinItsPeriod) {
    start();
    const std::string pids = data.path() + "/pids";
    ASSERT_EQ(server->call("mcp_add_server", {{"config", config("k", {{"GRANDCHILD", "1"}, {"PID_FILE", pids}})}}).status,
              200);
    pid_t leader = 0;
    for (int i = 0; i < 100 && !leader; ++i) {
        std::ifstream(pids) >> leader;
        if (!leader) std::this_thread::sleep_for(50ms);
    }
    ASSERT_GT(leader, 0);
    std::remove(pids.c_str());
    const auto seen_before = wait_for("k")["last_seen"].get<uint64_t>();
    ::kill(leader, SIGKILL);

    // The monitor checks every 30 s; the new start writes the pid file again.
    bool restarted = false;
    for (int i = 0; i < 400 && !restarted; ++i) {
        restarted = std::filesystem::exists(pids);
        if (!restarted) std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(restarted) << "no new start within 40 s";
    auto row = wait_for("k");
    EXPECT_EQ(row["connected"], true);
    EXPECT_GE(row["last_seen"].get<uint64_t>(), seen_before);
    EXPECT_EQ(row["tool_count"], 5);
}

}  // namespace
