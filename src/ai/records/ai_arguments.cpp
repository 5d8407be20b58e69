#include "ai/records/ai_arguments.hpp"

namespace velsor::ai {

using namespace decode;

namespace {

const RecordSpec& function_call_spec() {
    static const RecordSpec spec{"FunctionCall",
                                 {
                                     {"name", Presence::Required, as_record_json(read_string)},
                                     {"arguments", Presence::Required, as_record_json(read_string)},
                                 }};
    return spec;
}

const RecordSpec& tool_call_spec() {
    static const RecordSpec spec{
        "ToolCall",
        {
            {"id", Presence::Required, as_record_json(read_string)},
            {"type", Presence::Required, as_record_json(read_string)},
            {"function", Presence::Required, [](const Json& v) { return read_record(function_call_spec(), v); }},
        }};
    return spec;
}

}  // namespace

const RecordSpec& ai_config_spec() {
    static const RecordSpec spec{
        "AiConfig",
        {
            {"api_url", Presence::Required, as_record_json(read_string)},
            {"api_key", Presence::Required, as_record_json(read_string)},
            {"model", Presence::Required, as_record_json(read_string)},
            {"temperature", Presence::Required, as_record_json(read_f64)},
            {"max_tokens", Presence::Required,
             as_record_json([](const Json& v) { return read_unsigned(v, UINT32_MAX, "u32"); })},
            {"system_prompt", Presence::Defaulted, as_record_json(read_string), ""},
            {"base_prompt", Presence::Defaulted, as_record_json(read_string), ""},
            {"search_api_key", Presence::Defaulted, as_record_json(read_string), ""},
            {"search_provider", Presence::Defaulted, as_record_json(read_string), ""},
            {"provider_keys", Presence::Defaulted, read_string_map, RecordJson::object()},
        }};
    return spec;
}

const RecordSpec& chat_message_spec() {
    static const RecordSpec spec{
        "ChatMessage",
        {
            {"role", Presence::Required, as_record_json(read_string)},
            {"content", Presence::Optional, as_record_json(read_string)},
            {"tool_calls", Presence::Optional, [](const Json& v) { return read_record_list(tool_call_spec(), v); }},
            {"tool_call_id", Presence::Optional, as_record_json(read_string)},
        }};
    return spec;
}

Result<RecordJson> decode_ai_config(const Json& value) { return read_record(ai_config_spec(), value); }

Result<RecordJson> decode_chat_messages(const Json& value) { return read_record_list(chat_message_spec(), value); }

}  // namespace velsor::ai
