/*
 * Turns the text of a streamed chunk or a whole response into typed records. Each reader fills a
 * local record through a table of setters that capture it by reference, runs the table with
 * read_fields and returns the record. A setter for a nested record or list calls the reader one
 * level down, so an error at any depth fails the whole text. Both entry points parse with repeats
 * marked, which read_fields relies on to refuse duplicate keys.
 */
#include "ai/records/stream_records.hpp"

#include "util/json_text.hpp"
#include "ai/records/record_reader.hpp"

namespace velsor::ai {
namespace {

using records::FieldRule;
using records::read_fields;
using records::read_list;
using records::read_string;
using records::Json;

// A setter for an optional text field.
auto text_into(std::optional<std::string>& into) {
    // The capture refers to the caller's optional itself, so the setter may outlive this call but
    // not the record that holds the field.
    return [&into](const Json& x) -> Status {
        into = VELSOR_TRY(read_string(x));
        return {};
    };
}

// An object without these keys, or with null for them, leaves both fields absent; an empty string
// is stored as present.
Result<SseDeltaFunction> read_function(const Json& v) {
    SseDeltaFunction f;
    const FieldRule rules[] = {{"name", false, true, text_into(f.name)},
                               {"arguments", false, true, text_into(f.arguments)}};
    VELSOR_TRY(read_fields(v, "SseDeltaFunction", rules));
    return f;
}

Result<SseDeltaToolCall> read_tool_call(const Json& v) {
    SseDeltaToolCall t;
    const FieldRule rules[] = {
        {"index", false, true, [&](const Json& x) -> Status { t.index = VELSOR_TRY(records::read_u64(x)); return {}; }},
        {"id", false, true, text_into(t.id)},
        {"type", false, true, text_into(t.type)},
        {"function", false, true, [&](const Json& x) -> Status { t.function = VELSOR_TRY(read_function(x)); return {}; }},
    };
    VELSOR_TRY(read_fields(v, "SseDeltaToolCall", rules));
    return t;
}

Result<SseDelta> read_delta(const Json& v) {
    SseDelta d;
    const FieldRule rules[] = {
        {"content", false, true, text_into(d.content)},
        {"tool_calls", false, true,
         [&](const Json& x) -> Status {
             // One bad element fails the whole delta. An empty array gives a present, empty list,
             // while null leaves the field absent.
             d.tool_calls = VELSOR_TRY(read_list<SseDeltaToolCall>(x, read_tool_call));
             return {};
         }},
    };
    VELSOR_TRY(read_fields(v, "SseDelta", rules));
    return d;
}

Result<SseChoice> read_choice(const Json& v) {
    SseChoice c;
    const FieldRule rules[] = {
        {"delta", false, true, [&](const Json& x) -> Status { c.delta = VELSOR_TRY(read_delta(x)); return {}; }},
        {"finish_reason", false, true, text_into(c.finish_reason)},
    };
    VELSOR_TRY(read_fields(v, "SseChoice", rules));
    return c;
}

Result<CompletionMessage> read_completion_message(const Json& v) {
    CompletionMessage m;
    // Not nullable, so a null content is handed to read_string instead of being skipped.
    const FieldRule rules[] = {
        {"content", true, false, [&](const Json& x) -> Status { m.content = VELSOR_TRY(read_string(x)); return {}; }},
    };
    VELSOR_TRY(read_fields(v, "CompletionMessage", rules));
    return m;
}

Result<CompletionChoice> read_completion_choice(const Json& v) {
    CompletionChoice c;
    const FieldRule rules[] = {
        {"message", true, false,
         [&](const Json& x) -> Status { c.message = VELSOR_TRY(read_completion_message(x)); return {}; }},
    };
    VELSOR_TRY(read_fields(v, "CompletionChoice", rules));
    return c;
}

}  // namespace

// An object with none of the known keys still succeeds, with choices absent. The text
// {"choices":[{"delta":{"content":"Hi"}}]} passes through read_choice and read_delta and ends as
// one choice whose delta content is "Hi".
Result<SseChunk> read_sse_chunk(std::string_view text) {
    Json value = VELSOR_TRY(json_text::parse_marking_repeats(text));
    SseChunk chunk;
    const FieldRule rules[] = {
        {"choices", false, true,
         [&](const Json& x) -> Status { chunk.choices = VELSOR_TRY(read_list<SseChoice>(x, read_choice)); return {}; }},
    };
    VELSOR_TRY(read_fields(value, "SseChunk", rules));
    return chunk;
}

// A missing choices key fails, but an empty array succeeds, so callers must check for an empty
// list before taking the first choice.
Result<CompletionResponse> read_completion_response(std::string_view text) {
    Json value = VELSOR_TRY(json_text::parse_marking_repeats(text));
    CompletionResponse response;
    const FieldRule rules[] = {
        {"choices", true, false,
         [&](const Json& x) -> Status {
             response.choices = VELSOR_TRY(read_list<CompletionChoice>(x, read_completion_choice));
             return {};
         }},
    };
    VELSOR_TRY(read_fields(value, "CompletionResponse", rules));
    return response;
}

}  // namespace velsor::ai
