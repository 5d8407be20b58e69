/*
 * Carries the assistant's record arguments from raw JSON to typed records in two steps. The
 * decoders registered by install_records check the input and store it as ordered JSON; when a
 * command runs, the two argument functions read that form back with the same readers.
 */
#include "ai/records/ai_arguments.hpp"

#include <stdexcept>

namespace velsor::ai {
namespace {

// The readers take nlohmann::json, not the record's own JSON type, so the value is converted by
// way of its text.
nlohmann::json plain(const velsor::RecordJson& record) { return nlohmann::json::parse(record.dump()); }

}  // namespace

void install_records(CommandTable& commands) {
    commands.set_record_decoder(kAiConfigRecord, decode_ai_config);
    commands.set_record_decoder(kChatMessageListRecord, decode_chat_messages);
}

Result<velsor::RecordJson> decode_ai_config(const nlohmann::json& value) {
    return to_json(VELSOR_TRY(read_ai_config(value)));
}

Result<velsor::RecordJson> decode_chat_messages(const nlohmann::json& value) {
    return to_declared_json(VELSOR_TRY(read_chat_messages(value)));
}

// The decoded form was read by the same reader, so reading it again cannot fail.
AiConfig ai_config_argument(const Arguments& args, std::string_view key) {
    auto config = read_ai_config(plain(args.record(key).value()));
    if (!config) throw std::logic_error(config.error());
    return *config;
}

std::vector<ChatMessage> chat_messages_argument(const Arguments& args, std::string_view key) {
    auto messages = read_chat_messages(plain(args.record(key).value()));
    if (!messages) throw std::logic_error(messages.error());
    return *messages;
}

}  // namespace velsor::ai
