#pragma once
// The answers of a chat-completions service: one streamed chunk (lenient:
// every field optional) and one whole response (strict: every field required).

#include "util/result.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velsor::ai {

struct SseDeltaFunction {
    std::optional<std::string> name;       // a fragment, joined across chunks
    std::optional<std::string> arguments;  // a fragment, joined across chunks
    bool operator==(const SseDeltaFunction&) const = default;
};

struct SseDeltaToolCall {
    std::optional<uint64_t> index;
    std::optional<std::string> id;
    std::optional<std::string> type;
    std::optional<SseDeltaFunction> function;
    bool operator==(const SseDeltaToolCall&) const = default;
};

struct SseDelta {
    std::optional<std::string> content;
    std::optional<std::vector<SseDeltaToolCall>> tool_calls;
    bool operator==(const SseDelta&) const = default;
};

struct SseChoice {
    std::optional<SseDelta> delta;
    std::optional<std::string> finish_reason;
    bool operator==(const SseChoice&) const = default;
};

struct SseChunk {
    std::optional<std::vector<SseChoice>> choices;
    bool operator==(const SseChunk&) const = default;
};

struct CompletionMessage {
    std::string content;
};

struct CompletionChoice {
    CompletionMessage message;
};

struct CompletionResponse {
    std::vector<CompletionChoice> choices;
};

// The data of one stream event, without its "data:" prefix.
Result<SseChunk> read_sse_chunk(std::string_view text);

// A whole response body.
Result<CompletionResponse> read_completion_response(std::string_view text);

}  // namespace velsor::ai
