// The strict reading of replies and the exact text of requests.

#include "mcp/json_rpc.hpp"

#include <gtest/gtest.h>

using namespace velsor::mcp;
using nlohmann::json;

TEST(JsonRpc, RequestsKeepTheirMemberOrderAndNeverBreakTheLine) {
    EXPECT_EQ(serialize_json_rpc_request({"tools/list", json::object(), 2}),
              R"({"jsonrpc":"2.0","method":"tools/list","params":{},"id":2})");
    EXPECT_EQ(serialize_json_rpc_request({"initialize", std::nullopt, 1}), R"({"jsonrpc":"2.0","method":"initialize","id":1})");
    EXPECT_EQ(serialize_json_rpc_request({"x", json(nullptr), 3}), R"({"jsonrpc":"2.0","method":"x","params":null,"id":3})");
    auto text = serialize_json_rpc_request({"a\nb", json{{"z", "line\r\n"}, {"a", 1}}, 4});
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_NE(text.find(R"({"a":1,"z":"line\r\n"})"), std::string::npos);
}

TEST(JsonRpc, RepliesBecomeTheirResultOrTheirErrorText) {
    struct Case {
        const char* reply;
        const char* outcome;  // the result's JSON, or the error text it starts with
    };
    const Case cases[] = {
        {R"({"jsonrpc":"2.0","id":1,"result":{"a":1},"method":"x"})", R"({"a":1})"},
        {R"({"jsonrpc":"1.0","id":7,"result":5,"error":null})", "5"},
        {R"({"jsonrpc":"2.0","id":1})", "null"},
        {R"({"jsonrpc":"2.0","id":1,"result":null})", "null"},
        {R"(["2.0",{"b":2},null,1])", R"({"b":2})"},
        {R"({"jsonrpc":"2.0","id":1,"result":1,"error":{"code":-1,"message":"Bad request"}})",
         "JSON-RPC error -1: Bad request"},
        {R"({"jsonrpc":"2.0","method":"notifications/x"})", "missing field `id` at line 1 column"},
        {R"({"result":1})", "missing field `jsonrpc` at line"},
        {R"({"jsonrpc":"2.0","id":"1"})", "invalid type"},
        {R"({"jsonrpc":"2.0","id":-1})", "invalid type"},
        {R"({"jsonrpc":"2.0","id":1,"error":{"code":1.5,"message":"m"}})", "invalid type"},
        {R"({"jsonrpc":"2.0","id":1,"error":{"code":1}})", "missing field `message`"},
        {R"({"jsonrpc":"2.0","id":1,"error":"bad"})", "invalid type: string, expected struct JsonRpcError"},
        {R"({"jsonrpc":"2.0","id":1,"id":2})", "duplicate field `id`"},
        {R"(["2.0",null,null])", "invalid length 3"},
        {"", "at line 1 column"},
        {R"({"jsonrpc":"2.0","id":1}{"jsonrpc":"2.0","id":2})", "at line 1 column 25"},
    };
    for (const auto& c : cases) {
        auto response = deserialize_json_rpc_response(c.reply);
        std::string got;
        if (!response) {
            got = response.error();
        } else {
            auto outcome = response_outcome(*response);
            got = outcome ? outcome->dump() : outcome.error();
        }
        EXPECT_TRUE(got.starts_with(c.outcome) || got.find(c.outcome) != std::string::npos)
            << c.reply << " gave " << got;
    }
}

TEST(JsonRpc, DeepNestingIsRefused) {
    auto nested = [](int levels) {
        std::string inner = std::string(levels - 1, '[') + std::string(levels - 1, ']');
        return R"({"jsonrpc":"2.0","id":1,"result":)" + inner + "}";
    };
    EXPECT_TRUE(deserialize_json_rpc_response(nested(127)));
    auto deep = deserialize_json_rpc_response(nested(200));
    ASSERT_FALSE(deep);
    EXPECT_NE(deep.error().find("recursion limit exceeded"), std::string::npos);
}
