#include "mcp/json_rpc.hpp"

#include "util/json_text.hpp"

#include <fmt/format.h>

namespace velsor::mcp {
namespace {

using nlohmann::json;

// Faults found after the text parsed are placed where a streaming reader
// would have stopped: at the end of the value.
std::string at_end(std::string_view text, std::string_view what) {
    size_t end = text.find_last_not_of(" \t\r\n");
    size_t line = 1, column = 0;
    for (size_t i = 0; end != std::string_view::npos && i <= end; ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 0;
        } else {
            ++column;
        }
    }
    return fmt::format("{} at line {} column {}", what, line, column);
}

std::string invalid_type(const json& v, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", v.type_name(), expected);
}

// Lays an array of values in declared order over the field names.
Result<json> as_object(const json& v, std::initializer_list<std::string_view> names, std::string_view what,
                       size_t required) {
    if (v.is_object()) return v;
    if (!v.is_array()) return fail(invalid_type(v, what));
    if (v.size() < required || v.size() > names.size()) {
        return fail(fmt::format("invalid length {}, expected {}", v.size(), what));
    }
    json object = json::object();
    size_t i = 0;
    for (auto name : names) {
        if (i < v.size()) object[std::string(name)] = v[i];
        ++i;
    }
    return object;
}

Result<JsonRpcError> read_error(const json_text::Document& doc, const json& v) {
    if (auto repeated = doc.repeated_key(v)) return fail(fmt::format("duplicate field `{}`", *repeated));
    json e = VELSOR_TRY(as_object(v, {"code", "message", "data"}, "struct JsonRpcError", 3));
    JsonRpcError out;
    if (!e.contains("code")) return fail(std::string("missing field `code`"));
    const json& code = e["code"];
    if (!code.is_number_integer()) return fail(invalid_type(code, "i64"));
    if (code.is_number_unsigned() && code.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) {
        return fail(std::string("invalid value: integer out of range, expected i64"));
    }
    out.code = code.get<int64_t>();
    if (!e.contains("message")) return fail(std::string("missing field `message`"));
    if (!e["message"].is_string()) return fail(invalid_type(e["message"], "a string"));
    out.message = e["message"].get<std::string>();
    return out;
}

Result<JsonRpcResponse> read_response(const json_text::Document& doc) {
    const json& root = doc.root();
    if (auto repeated = doc.repeated_key(root)) return fail(fmt::format("duplicate field `{}`", *repeated));
    json r = VELSOR_TRY(as_object(root, {"jsonrpc", "result", "error", "id"}, "struct JsonRpcResponse", 4));
    JsonRpcResponse out;
    if (r.contains("jsonrpc") && !r["jsonrpc"].is_string()) return fail(invalid_type(r["jsonrpc"], "a string"));
    if (r.contains("result") && !r["result"].is_null()) out.result = r["result"];
    if (r.contains("error") && !r["error"].is_null()) {
        const json& e = root.is_object() ? root["error"] : r["error"];
        if (!e.is_object() && !e.is_array()) return fail(invalid_type(e, "struct JsonRpcError"));
        out.error = VELSOR_TRY(read_error(doc, e));
    }
    if (r.contains("id")) {
        const json& id = r["id"];
        if (!id.is_number_unsigned()) return fail(invalid_type(id, "u64"));
        out.id = id.get<uint64_t>();
    }
    if (!r.contains("jsonrpc")) return fail(std::string("missing field `jsonrpc`"));
    if (!r.contains("id")) return fail(std::string("missing field `id`"));
    return out;
}

}  // namespace

std::string serialize_json_rpc_request(const JsonRpcRequest& request) {
    // nlohmann's object keeps keys sorted, so build the envelope by hand to
    // keep the members in their declared order.
    std::string text = R"({"jsonrpc":"2.0","method":)";
    text += json(request.method).dump();
    if (request.params) {
        text += R"(,"params":)";
        text += request.params->dump(-1, ' ', false, json::error_handler_t::replace);
    }
    text += R"(,"id":)";
    text += std::to_string(request.id);
    text += '}';
    return text;
}

Result<JsonRpcResponse> deserialize_json_rpc_response(std::string_view text) {
    auto doc = VELSOR_TRY(json_text::parse(text));
    auto response = read_response(doc);
    if (!response) return fail(at_end(text, response.error()));
    return response;
}

Result<json> response_outcome(const JsonRpcResponse& response) {
    if (response.error) return fail(fmt::format("JSON-RPC error {}: {}", response.error->code, response.error->message));
    return response.result.value_or(json(nullptr));
}

IncomingMessage classify_message(std::string_view line) {
    IncomingMessage out;
    auto parsed = json_text::parse_value(line);
    if (!parsed || !parsed->is_object()) return out;
    json& v = *parsed;
    if (v.contains("method") && v["method"].is_string()) {
        out.method = v["method"].get<std::string>();
        if (v.contains("id") && !v["id"].is_null()) {
            out.kind = IncomingMessage::Kind::Request;
            out.request_id = v["id"];
        } else {
            out.kind = IncomingMessage::Kind::Notification;
        }
        return out;
    }
    out.kind = IncomingMessage::Kind::Response;
    if (v.contains("id") && v["id"].is_number_unsigned()) out.id = v["id"].get<uint64_t>();
    return out;
}

}  // namespace velsor::mcp
