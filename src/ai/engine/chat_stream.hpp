#pragma once
// Reading one streamed answer of the chat service: the event-stream lines from
// raw bytes, and the round's text and tool calls assembled from the chunks.

#include "ai/records/chat_message.hpp"
#include "ai/records/stream_records.hpp"
#include "util/charset.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velsor::ai {

// The longest event line read: far above any reply a service sends in one
// line (a whole tool call's arguments may come in one), as MCP's bound is.
inline constexpr size_t kStreamLineLimit = 16 * 1024 * 1024;

// Cuts received bytes into lines, each ended by CR, LF or CRLF. Bytes are
// kept as they come, so a character split across two pieces is decoded whole
// once its line is complete; text after the last line end is never read.
class SseLineReader {
public:
    // Calls `on_data` with the value of each complete "data:" line (one blank
    // after the colon dropped, as the event-stream format has it; decoded,
    // malformed bytes as U+FFFD), in order; "[DONE]" is skipped. False once a
    // line has grown past kStreamLineLimit: nothing more is read.
    bool feed(std::string_view piece, const std::function<void(std::string_view data)>& on_data);

    // The error that ends the round when feed() said no.
    static std::string overflow_text();

    // Whether a complete "[DONE]" line has been read.
    bool saw_done() const { return m_saw_done; }

private:
    std::string m_buffer;
    size_t m_scanned = 0;  // bytes of m_buffer known to hold no line end
    bool m_overflowed = false;
    bool m_saw_done = false;
};

// What one round has gathered so far.
class RoundAssembler {
public:
    // Applies one chunk; `on_delta` receives every content piece at once (empty ones too).
    void apply(const SseChunk& chunk, const std::function<void(const std::string& content)>& on_delta);

    const std::string& text() const { return m_text; }
    // Bytes of text, tool names and arguments gathered so far.
    size_t size() const { return m_size; }
    const std::optional<std::string>& finish_reason() const { return m_finish_reason; }
    // Whether any tool-call fragment came, whatever the finish reason.
    bool has_tool_calls() const { return !m_fragments.empty(); }
    // The calls in index order when the round asks for tools; empty otherwise.
    std::vector<ToolCall> requested_tool_calls() const;

private:
    std::string m_text;
    size_t m_size = 0;
    std::optional<std::string> m_finish_reason;
    std::map<uint64_t, ToolCall> m_fragments;
};

// A reply sent whole (one chat-completions object instead of a stream) as the
// chunk a stream would have carried: each choice's message as its delta, its
// tool calls indexed in their order. Nothing when the value has no "choices" list.
std::optional<SseChunk> whole_reply_chunk(const nlohmann::json& value);

// The body of an error answer as text (util/charset.hpp).
using charset::decode_body_text;

}  // namespace velsor::ai
