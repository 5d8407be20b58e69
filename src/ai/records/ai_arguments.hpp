#pragma once
// The assistant's record arguments as the page sends them: the configuration
// (`AiConfig`) and the chat messages with their tool calls.

#include "dispatch/record_reading.hpp"

namespace velsor::ai {

const decode::RecordSpec& ai_config_spec();
const decode::RecordSpec& chat_message_spec();

Result<decode::RecordJson> decode_ai_config(const nlohmann::json& value);
Result<decode::RecordJson> decode_chat_messages(const nlohmann::json& value);

}  // namespace velsor::ai
