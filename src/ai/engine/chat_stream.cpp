#include "ai/engine/chat_stream.hpp"

#include "util/text.hpp"
#include "util/utf8.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace velsor::ai {
namespace {

}  // namespace

void SseLineReader::feed(std::string_view piece, const std::function<void(std::string_view)>& on_data) {
    if (m_buffer.size() + piece.size() > kStreamBufferLimit) {
        std::fprintf(stderr, "[ai] SSE buffer would exceed %zuKB limit, clearing\n", kStreamBufferLimit / 1024);
        m_buffer.clear();
        return;
    }
    m_buffer.append(piece);
    size_t start = 0;
    for (size_t lf; (lf = m_buffer.find('\n', start)) != std::string::npos; start = lf + 1) {
        std::string_view raw(m_buffer.data() + start, lf - start);
        // Nearly every line is valid: only a broken one pays for a repaired copy.
        std::string repaired;
        if (!utf8::is_valid(raw)) repaired = utf8::lossy(raw);
        std::string_view text = text::trim_view(repaired.empty() ? raw : std::string_view(repaired));
        if (text.empty() || text == "data: [DONE]" || !text.starts_with("data: ")) continue;
        on_data(text.substr(6));
    }
    m_buffer.erase(0, start);
}

void RoundAssembler::apply(const SseChunk& chunk, const std::function<void(const std::string&)>& on_delta) {
    if (!chunk.choices) return;
    for (const SseChoice& choice : *chunk.choices) {
        if (choice.finish_reason) m_finish_reason = choice.finish_reason;
        if (!choice.delta) continue;
        if (choice.delta->content) {
            m_text += *choice.delta->content;
            on_delta(*choice.delta->content);
        }
        if (!choice.delta->tool_calls) continue;
        for (const SseDeltaToolCall& fragment : *choice.delta->tool_calls) {
            auto [it, added] = m_fragments.try_emplace(fragment.index.value_or(0));
            ToolCall& call = it->second;
            if (added) call.type = "function";
            if (fragment.id) call.id = *fragment.id;
            if (fragment.function) {
                if (fragment.function->name) call.function.name += *fragment.function->name;
                if (fragment.function->arguments) call.function.arguments += *fragment.function->arguments;
            }
        }
    }
}

std::vector<ToolCall> RoundAssembler::requested_tool_calls() const {
    std::vector<ToolCall> calls;
    if (m_finish_reason != "tool_calls") return calls;
    for (const auto& [index, call] : m_fragments) calls.push_back(call);
    return calls;
}

}  // namespace velsor::ai
