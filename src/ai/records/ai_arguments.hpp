#pragma once
// The assistant's record arguments as the page sends them: the configuration
// (`AiConfig`) and the chat messages with their tool calls. The decoders are
// the records' own readers; the decoded form keeps the declared field order.

#include "ai/config/ai_config.hpp"
#include "ai/records/chat_message.hpp"
#include "dispatch/arguments.hpp"

namespace velsor::ai {

Result<decode::RecordJson> decode_ai_config(const nlohmann::json& value);
Result<decode::RecordJson> decode_chat_messages(const nlohmann::json& value);

// The typed records back from a decoded argument.
AiConfig ai_config_argument(const Arguments& args, std::string_view key);
std::vector<ChatMessage> chat_messages_argument(const Arguments& args, std::string_view key);

}  // namespace velsor::ai
