/*
 * Reads chat messages and their tool calls from JSON and writes them back. Reading goes from the
 * list to each message, its tool calls and their functions, and a failure at a lower level is
 * passed up through VELSOR_TRY. Writing goes through message_json, whose JSON type decides whether
 * the keys keep their declared order.
 */
#include "ai/records/chat_message.hpp"

#include "ai/records/record_reader.hpp"

namespace velsor::ai {
namespace {

using records::FieldRule;
using records::read_fields;
using records::read_string;
using Json = nlohmann::json;

// The rules write into `f` by reference while read_fields runs, and `f` is returned only when that
// succeeds. The arguments stay a string; their content is not parsed here.
Result<FunctionCall> read_function(const Json& v) {
    FunctionCall f;
    const FieldRule rules[] = {
        {"name", true, false, [&](const Json& x) -> Status { f.name = VELSOR_TRY(read_string(x)); return {}; }},
        {"arguments", true, false, [&](const Json& x) -> Status { f.arguments = VELSOR_TRY(read_string(x)); return {}; }},
    };
    VELSOR_TRY(read_fields(v, "FunctionCall", rules));
    return f;
}

Result<ToolCall> read_tool_call(const Json& v) {
    ToolCall t;
    const FieldRule rules[] = {
        {"id", true, false, [&](const Json& x) -> Status { t.id = VELSOR_TRY(read_string(x)); return {}; }},
        {"type", true, false, [&](const Json& x) -> Status { t.type = VELSOR_TRY(read_string(x)); return {}; }},
        {"function", true, false, [&](const Json& x) -> Status { t.function = VELSOR_TRY(read_function(x)); return {}; }},
    };
    VELSOR_TRY(read_fields(v, "ToolCall", rules));
    return t;
}

// Fields that are left out keep their empty optionals, so message_json can leave them out again.
Result<ChatMessage> read_message(const Json& v) {
    ChatMessage m;
    const FieldRule rules[] = {
        {"role", true, false, [&](const Json& x) -> Status { m.role = VELSOR_TRY(read_string(x)); return {}; }},
        {"content", false, true, [&](const Json& x) -> Status { m.content = VELSOR_TRY(read_string(x)); return {}; }},
        {"tool_calls", false, true,
         [&](const Json& x) -> Status {
             // An empty list still sets tool_calls, so it is written back as [] and stays distinct
             // from an absent one.
             m.tool_calls = VELSOR_TRY(records::read_list<ToolCall>(x, read_tool_call));
             return {};
         }},
        {"tool_call_id", false, true,
         [&](const Json& x) -> Status { m.tool_call_id = VELSOR_TRY(read_string(x)); return {}; }},
    };
    VELSOR_TRY(read_fields(v, "ChatMessage", rules));
    return m;
}

// The assignments below follow the declared order, which ordered_json keeps. Plain json sorts its
// keys instead: content, role, tool_call_id, tool_calls.
template <typename J>
J message_json(const ChatMessage& m) {
    J out = J::object();
    out["role"] = m.role;
    if (m.content) out["content"] = *m.content;
    if (m.tool_calls) {
        J calls = J::array();
        for (const ToolCall& t : *m.tool_calls) {
            J call = J::object();
            call["id"] = t.id;
            call["type"] = t.type;
            J function = J::object();
            function["name"] = t.function.name;
            function["arguments"] = t.function.arguments;
            call["function"] = std::move(function);
            calls.push_back(std::move(call));
        }
        out["tool_calls"] = std::move(calls);
    }
    if (m.tool_call_id) out["tool_call_id"] = *m.tool_call_id;
    return out;
}

}  // namespace

Result<std::vector<ChatMessage>> read_chat_messages(const Json& value) {
    return records::read_list<ChatMessage>(value, read_message);
}

// For callers that need plain json; the key order is not the declared one.
Json to_value(const std::vector<ChatMessage>& messages) {
    Json out = Json::array();
    for (const auto& m : messages) out.push_back(message_json<Json>(m));
    return out;
}

nlohmann::ordered_json to_declared_json(const std::vector<ChatMessage>& messages) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& m : messages) out.push_back(message_json<nlohmann::ordered_json>(m));
    return out;
}

// Indent -1 puts everything on one line. The replace handler writes U+FFFD for invalid bytes,
// where the default handler would throw and lose the whole transcript.
std::string to_text(const std::vector<ChatMessage>& messages) {
    // Tool output may carry bytes that are not UTF-8; a transcript keeps the rest.
    return to_declared_json(messages).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace velsor::ai
