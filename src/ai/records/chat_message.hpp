#pragma once
// The chat-completions conversation records: messages with their tool calls,
// read from the chat command's argument and written into request bodies
// (value form) and transcripts (text form).

#include "util/result.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace velsor::ai {

struct FunctionCall {
    std::string name;
    std::string arguments;  // JSON text as the model sent it, never parsed here
    bool operator==(const FunctionCall&) const = default;
};

struct ToolCall {
    std::string id;
    std::string type;
    FunctionCall function;
    bool operator==(const ToolCall&) const = default;
};

// Absent and empty differ: only an absent optional field is left out when written.
struct ChatMessage {
    std::string role;
    std::optional<std::string> content;
    std::optional<std::vector<ToolCall>> tool_calls;
    std::optional<std::string> tool_call_id;
    bool operator==(const ChatMessage&) const = default;
};

// A JSON array of messages; any element that fails fails the whole list.
Result<std::vector<ChatMessage>> read_chat_messages(const nlohmann::json& value);

// Value form: objects whose keys come out in ascending byte order
// (content, role, tool_call_id, tool_calls).
nlohmann::json to_value(const std::vector<ChatMessage>& messages);

// The messages as JSON objects with their fields in declared order (the
// decoded argument, and the text form before it is written).
nlohmann::ordered_json to_declared_json(const std::vector<ChatMessage>& messages);

// Text form: compact JSON, fields in declared order (role, content,
// tool_calls, tool_call_id), non-ASCII written as it is.
std::string to_text(const std::vector<ChatMessage>& messages);

}  // namespace velsor::ai
