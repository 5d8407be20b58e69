#pragma once
// The assistant's record arguments as the page sends them: the configuration
// (`AiConfig`) and the chat messages with their tool calls. The decoders are
// the records' own readers; the decoded form keeps the declared field order.
// Door for: app.

#include "ai/config/ai_config.hpp"
#include "ai/records/chat_message.hpp"
#include "dispatch/arguments.hpp"
#include "dispatch/command_table.hpp"

namespace velsor::ai {

// The names the two decoders are registered under.
inline constexpr std::string_view kAiConfigRecord = "AiConfig";
inline constexpr std::string_view kChatMessageListRecord = "ChatMessageList";

// Hands the command table both decoders, once, before the assistant's
// commands are installed (ai::install and engine::install need them).
void install_records(CommandTable& commands);

Result<velsor::RecordJson> decode_ai_config(const nlohmann::json& value);
Result<velsor::RecordJson> decode_chat_messages(const nlohmann::json& value);

// The typed records back from a decoded argument.
AiConfig ai_config_argument(const Arguments& args, std::string_view key);
std::vector<ChatMessage> chat_messages_argument(const Arguments& args, std::string_view key);

}  // namespace velsor::ai
