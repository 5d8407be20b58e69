/*
 * Turns requests into JSON text and reads what comes back at two levels of strictness.
 * classify_message sorts a line by its shape and pulls out an id even from broken text, so that a
 * reply can be matched to its request. deserialize_json_rpc_response then parses, hands the
 * document to read_response and read_error for the field checks, and adds a position to their
 * faults. response_outcome reduces the resulting struct to a value or a failure. The functions
 * share no state, so they need no lock.
 */
#include "mcp/json_rpc.hpp"

#include "util/json_text.hpp"
#include "util/utf8.hpp"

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
    // An object passes through with its unknown members; missing ones are left for the caller to
    // report.
    if (v.is_object()) return v;
    if (!v.is_array()) return fail(invalid_type(v, what));
    // Both callers pass a required count equal to the number of names, so an array must match
    // exactly: [-32600, "bad", null] becomes code, message and data, while a two-element array is
    // refused.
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
    // nlohmann stores non-negative integers as unsigned, and get<int64_t> would wrap a large one
    // silently. 9223372036854775808 is therefore refused here, while -32600 is stored as signed
    // and skips the test.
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
    // Type faults are reported ahead of missing fields: a text with a string id and no jsonrpc
    // fails on the id's type.
    if (r.contains("jsonrpc") && !r["jsonrpc"].is_string()) return fail(invalid_type(r["jsonrpc"], "a string"));
    if (r.contains("result") && !r["result"].is_null()) out.result = r["result"];
    if (r.contains("error") && !r["error"].is_null()) {
        // r is a copy, so for an object root the node inside doc itself is handed on for the
        // repeated-key lookup. root is const, where operator[] needs an existing key; the contains
        // test on the copy guarantees it.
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

// The top-level "id" of a text that begins as a JSON object, however broken
// the rest: strings are passed over whole (with their escapes), nesting is
// counted, and the id counts only when its digits end with the number.
std::optional<uint64_t> leading_id(std::string_view text) {
    if (!text.starts_with('{')) return std::nullopt;
    constexpr std::string_view kSpace = " \t\r\n";
    size_t depth = 1;
    bool at_key = true;  // the next string at depth 1 is a member's name
    // i starts just past the opening brace, hence depth 1; the scan stops once that brace is
    // closed.
    for (size_t i = 1; i < text.size() && depth > 0;) {
        const char c = text[i];
        if (c != '"') {
            if (c == '{' || c == '[') ++depth;
            else if (c == '}' || c == ']') --depth;
            else if (c == ',' && depth == 1) at_key = true;
            ++i;
            continue;
        }
        // A backslash skips two bytes, so an escaped quote does not end the string. A text cut
        // after a backslash can push i past the end, which the >= below covers.
        const size_t start = ++i;
        while (i < text.size() && text[i] != '"') i += text[i] == '\\' ? 2 : 1;
        if (i >= text.size()) return std::nullopt;
        const std::string_view name = text.substr(start, i - start);
        ++i;
        // Nested strings and values at depth 1 are passed over, so in {"result":{"id":5},"id":7}
        // the answer is 7.
        if (depth != 1 || !at_key) continue;
        at_key = false;
        const size_t colon = text.find_first_not_of(kSpace, i);
        if (colon == std::string_view::npos || text[colon] != ':') return std::nullopt;
        i = colon + 1;
        if (name != "id") continue;
        const size_t first = text.find_first_not_of(kSpace, i);
        if (first == std::string_view::npos) return std::nullopt;
        const size_t end = text.find_first_not_of("0123456789", first);
        // Digits that run to the end of the text are refused, since 12 may be a cut 123. A lone 0
        // is accepted, 07 is not.
        if (end == first || end == std::string_view::npos || (end - first > 1 && text[first] == '0')) return std::nullopt;
        if (text[end] != ',' && text[end] != '}' && kSpace.find(text[end]) == std::string_view::npos) return std::nullopt;
        uint64_t id = 0;
        for (size_t d = first; d < end; ++d) {
            const uint64_t digit = static_cast<uint64_t>(text[d] - '0');
            // Tests for overflow before multiplying: 18446744073709551615 still fits, and a last
            // digit of 6 is refused.
            if (id > (UINT64_MAX - digit) / 10) return std::nullopt;
            id = id * 10 + digit;
        }
        return id;
    }
    return std::nullopt;
}

}  // namespace

Status check_reply_text(std::string_view text) {
    if (!utf8::is_valid(text)) return fail(std::string("Read error: stream did not contain valid UTF-8"));
    return {};
}

std::string serialize_json_rpc_request(const JsonRpcRequest& request) {
    // nlohmann's object keeps keys sorted, so build the envelope by hand to
    // keep the members in their declared order.
    std::string text = R"({"jsonrpc":"2.0","method":)";
    text += json(request.method).dump();
    if (request.params) {
        text += R"(,"params":)";
        // The replace handler substitutes invalid UTF-8 in params, where the default one would
        // throw. Indent -1 keeps the output on one line.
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
    // An error wins over a result when both are present.
    if (response.error) return fail(fmt::format("JSON-RPC error {}: {}", response.error->code, response.error->message));
    return response.result.value_or(json(nullptr));
}

IncomingMessage classify_message(std::string_view line) {
    IncomingMessage out;
    auto parsed = json_text::parse_value(line);
    if (!parsed) {
        if ((out.id = leading_id(line))) out.kind = IncomingMessage::Kind::Response;
        return out;
    }
    if (!parsed->is_object()) return out;
    json& v = *parsed;
    // The method is tested before the id, because a server's request carries both and must not
    // pass for a reply.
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
    // An id such as "7" or -1 leaves out.id empty, though the message still counts as a Response.
    if (v.contains("id") && v["id"].is_number_unsigned()) out.id = v["id"].get<uint64_t>();
    return out;
}

}  // namespace velsor::mcp
