#pragma once
// The JSON-RPC 2.0 messages spoken with an MCP server: the request the client
// writes (one line of compact JSON) and the response it reads back strictly.

#include "util/result.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velsor::mcp {

struct JsonRpcRequest {
    std::string method;
    std::optional<nlohmann::json> params;  // left out of the text when absent
    uint64_t id = 0;
};

struct JsonRpcError {
    int64_t code = 0;
    std::string message;
};

struct JsonRpcResponse {
    std::optional<nlohmann::json> result;
    std::optional<JsonRpcError> error;
    uint64_t id = 0;
};

// {"jsonrpc":"2.0","method":...,"params":...,"id":N}; never holds a raw line break.
std::string serialize_json_rpc_request(const JsonRpcRequest& request);

// Errors read "{fault} at line {L} column {C}".
Result<JsonRpcResponse> deserialize_json_rpc_response(std::string_view text);

// The value a response stands for: its result (null when none), or
// "JSON-RPC error {code}: {message}".
Result<nlohmann::json> response_outcome(const JsonRpcResponse& response);

// What a line from a server is, judged loosely so that a reader can skip
// what is not the reply it waits for. A line that does not parse but begins
// as an object whose "id" member is an unsigned integer (a reply cut short, a
// string with a bad escape) is a Response with that id: the request it names
// fails with the parse error instead of waiting for a reply that will not come.
struct IncomingMessage {
    enum class Kind { Response, Request, Notification, Other } kind = Kind::Other;
    std::optional<uint64_t> id;      // a response's id, if an unsigned integer
    nlohmann::json request_id;       // a server request's id, as sent
    std::string method;
};
IncomingMessage classify_message(std::string_view line);

// A peer's reply text is read only when it is UTF-8: its bytes reach error
// texts, logs and lists that every later listing writes out as JSON. Error:
// "Read error: stream did not contain valid UTF-8".
Status check_reply_text(std::string_view text);

}  // namespace velsor::mcp
