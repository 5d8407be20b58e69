// The HTTP transport's contract against a scripted loopback server: each
// message POSTed to "{url}/message" as JSON, the reply in the answer's body.

#include "mcp/client.hpp"
#include "mcp/server_lifecycle.hpp"
#include "support/chat_fake.hpp"

#include <gtest/gtest.h>

using namespace velsor::mcp;
using velsor::test::ChatFake;
using nlohmann::json;

namespace {

json rpc_reply(int id, const json& result) {
    return {{"status", 200}, {"headers", {{"Content-Type", "application/json"}}},
            {"body", json({{"jsonrpc", "2.0"}, {"id", id}, {"result", result}}).dump()}};
}

McpServerConfig http_server(std::string url) {
    McpServerConfig config;
    config.id = "web";
    config.name = "Web";
    config.transport = McpTransportType::Http;
    config.url = std::move(url);
    return config;
}

std::string header_of(const json& request, const std::string& name) {
    for (const auto& h : request["headers"]) {
        if (h[0].get<std::string>() == name) return h[1];
    }
    return "<none>";
}

TEST(HttpTransport, MessagesArePostedAsJsonAndRepliesReadFromTheBody) {
    ChatFake fake;
    ASSERT_TRUE(fake.started());
    McpState state("/nonexistent", {http_server(fake.url() + "/mcp/")});
    auto& registry = state.registry();

    const json tools = {{"tools", {{{"name", "look"}, {"inputSchema", {{"type", "object"}}}}}}};
    fake.script(json::array({rpc_reply(1, {{"protocolVersion", "2024-11-05"}}),
                             {{"status", 500}, {"body", "no notifications here"}},  // an answer came: not an error
                             rpc_reply(2, tools)}));
    ASSERT_TRUE(mcp_client_connect(registry, "web"));
    auto seen = fake.requests();
    ASSERT_EQ(seen.size(), 3u);
    for (const auto& request : seen) {
        EXPECT_EQ(request["method"], "POST");
        EXPECT_EQ(request["path"], "/mcp/message");
        EXPECT_EQ(header_of(request, "Content-Type"), "application/json");
        EXPECT_EQ(header_of(request, "Accept"), "<none>");
    }
    json first = json::parse(seen[0]["body"].get<std::string>());
    EXPECT_EQ(first["method"], "initialize");
    EXPECT_EQ(first["id"], 1);
    EXPECT_EQ(first["params"]["protocolVersion"], "2024-11-05");
    EXPECT_EQ(seen[1]["body"], R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
    EXPECT_EQ(json::parse(seen[2]["body"].get<std::string>())["method"], "tools/list");
    ASSERT_EQ(registry.clients.at("web")->tools.size(), 1u);

    // Each failing answer to a call gives its own text; the client stays.
    auto& client = *registry.clients.at("web");
    const std::pair<json, std::string> answers[] = {
        {{{"status", 200}, {"body", R"({"jsonrpc":"2.0","id":3,"error":{"code":-32602,"message":"bad"}})"}},
         "JSON-RPC error -32602: bad"},
        {{{"status", 404}, {"reason", "Not Found"}, {"body", "nope"}}, "HTTP error: 404 Not Found"},
        {{{"status", 200}, {"body", "not json"}}, "Parse response error: "},
        {{{"action", "reset"}}, "HTTP request failed: "},
    };
    for (const auto& [answer, text] : answers) {
        fake.script(json::array({answer}));
        auto called = mcp_call_tool(client, "look", json::object());
        ASSERT_FALSE(called) << text;
        EXPECT_TRUE(called.error().starts_with(text)) << called.error();
    }
    fake.script(json::array({rpc_reply(7, {{"content", json::array()}})}));
    EXPECT_TRUE(mcp_call_tool(client, "look", {{"q", 1}}));
    EXPECT_EQ(json::parse(fake.requests().back()["body"].get<std::string>())["params"],
              json({{"arguments", {{"q", 1}}}, {"name", "look"}}));

    // Never health-checked: a server that has gone keeps its client.
    EXPECT_FALSE(mcp_health_check(state));
    EXPECT_TRUE(registry.clients.contains("web"));
}

TEST(HttpTransport, ANotificationWithNoAnswerAtAllFailsTheConnect) {
    ChatFake fake;
    ASSERT_TRUE(fake.started());
    McpRegistry registry;
    registry.configs = {http_server(fake.url())};
    fake.script(json::array({rpc_reply(1, json::object()), {{"action", "reset"}}}));
    auto connected = mcp_client_connect(registry, "web");
    ASSERT_FALSE(connected);
    EXPECT_TRUE(connected.error().starts_with("HTTP notification failed: ")) << connected.error();
    EXPECT_FALSE(registry.clients.contains("web"));
}

}  // namespace
