#pragma once
// Reading one streamed answer of the chat service: the event-stream lines from
// raw bytes, and the round's text and tool calls assembled from the chunks.

#include "ai/records/chat_message.hpp"
#include "ai/records/stream_records.hpp"
#include "util/charset.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velsor::ai {

inline constexpr size_t kStreamBufferLimit = 524'288;

// Cuts received bytes into lines. Bytes are kept as they come, so a character
// split across two pieces is decoded whole once its line is complete. A line
// that would overflow the buffer is lost together with the piece that brought
// it; text after the last line feed is never read.
class SseLineReader {
public:
    // Calls `on_data` with the text after "data: " of each complete event line
    // (decoded, malformed bytes as U+FFFD), in order; "[DONE]" is skipped.
    void feed(std::string_view piece, const std::function<void(std::string_view data)>& on_data);

private:
    std::string m_buffer;
};

// What one round has gathered so far.
class RoundAssembler {
public:
    // Applies one chunk; `on_delta` receives every content piece at once (empty ones too).
    void apply(const SseChunk& chunk, const std::function<void(const std::string& content)>& on_delta);

    const std::string& text() const { return m_text; }
    const std::optional<std::string>& finish_reason() const { return m_finish_reason; }
    // The calls in index order when the round asks for tools; empty otherwise.
    std::vector<ToolCall> requested_tool_calls() const;

private:
    std::string m_text;
    std::optional<std::string> m_finish_reason;
    std::map<uint64_t, ToolCall> m_fragments;
};

// The body of an error answer as text (util/charset.hpp).
using charset::decode_body_text;

}  // namespace velsor::ai
