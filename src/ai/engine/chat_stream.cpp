/*
 * Turns the raw bytes of a streamed chat reply into data values, and gathers parsed chunks into
 * one round's text and tool calls. SseLineReader::feed() buffers bytes until a line is complete
 * and passes its value to a callback; RoundAssembler::apply() takes chunks that are already parsed
 * and adds them to the round's totals. requested_tool_calls() reads those totals, so it gives full
 * calls only once the last chunk has been applied. whole_reply_chunk() reshapes an unstreamed
 * reply into the same chunk type, so that apply() can take it too.
 */
#include "ai/engine/chat_stream.hpp"

#include "util/text.hpp"
#include "util/utf8.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <optional>

namespace velsor::ai {
namespace {

// The value of a "data" field line; nothing for any other line.
std::optional<std::string_view> data_value(std::string_view line) {
    constexpr std::string_view kField = "data:";
    if (!line.starts_with(kField)) return std::nullopt;
    line.remove_prefix(kField.size());
    if (line.starts_with(' ')) line.remove_prefix(1);
    return line;
}

}  // namespace

std::string SseLineReader::overflow_text() {
    return fmt::format("an event line is longer than {} MiB", kStreamLineLimit / (1024 * 1024));
}

bool SseLineReader::feed(std::string_view piece, const std::function<void(std::string_view)>& on_data) {
    if (m_overflowed) return false;
    m_buffer.append(piece);
    size_t start = 0;
    // Only the new bytes are searched: a long line arriving in many pieces is scanned once.
    // A line ends at CR, LF or CRLF, as the event-stream format allows; the
    // LF of a CRLF ends an empty line, which carries no field.
    for (size_t lf; (lf = m_buffer.find_first_of("\r\n", std::max(start, m_scanned))) != std::string::npos;
         start = lf + 1) {
        // Leaves `start` at the beginning of the long line, so the check after the loop finds it
        // and reports the overflow. Lines before it have already been delivered.
        if (lf - start > kStreamLineLimit) break;
        std::string_view raw(m_buffer.data() + start, lf - start);
        // Nearly every line is valid: only a broken one pays for a repaired copy.
        std::string repaired;
        if (!utf8::is_valid(raw)) repaired = utf8::lossy(raw);
        std::string_view text = text::trim_view(repaired.empty() ? raw : std::string_view(repaired));
        auto data = data_value(text);
        if (!data) continue;
        if (*data == "[DONE]") {
            // Only a flag is set: data lines after "[DONE]" would still be delivered.
            m_saw_done = true;
            continue;
        }
        // The view points into m_buffer or `repaired`, so the callback must copy what it keeps and
        // must not call feed() on this reader.
        on_data(*data);
    }
    m_buffer.erase(0, start);
    m_scanned = m_buffer.size();
    // Also a whole line past the bound that came in one piece with its line feed.
    const size_t line_end = m_buffer.find_first_of("\r\n");
    // A line of exactly kStreamLineLimit bytes still passes; one byte more ends the reading for
    // good, as m_overflowed is never reset.
    if ((line_end == std::string::npos ? m_buffer.size() : line_end) > kStreamLineLimit) {
        m_overflowed = true;
        m_buffer.clear();
        return false;
    }
    return true;
}

void RoundAssembler::apply(const SseChunk& chunk, const std::function<void(const std::string&)>& on_delta) {
    if (!chunk.choices) return;
    for (const SseChoice& choice : *chunk.choices) {
        // Chunks without a reason leave an earlier one standing. Choices are not kept apart: they
        // all add to the same text and calls.
        if (choice.finish_reason) m_finish_reason = choice.finish_reason;
        if (!choice.delta) continue;
        if (choice.delta->content) {
            m_text += *choice.delta->content;
            m_size += choice.delta->content->size();
            on_delta(*choice.delta->content);
        }
        if (!choice.delta->tool_calls) continue;
        for (const SseDeltaToolCall& fragment : *choice.delta->tool_calls) {
            // Fragments with the same index build one call, and a fragment without an index joins
            // call 0. The id is replaced when it comes again, while name and arguments grow:
            // `{"a"` and then `:1}` give `{"a":1}`.
            auto [it, added] = m_fragments.try_emplace(fragment.index.value_or(0));
            ToolCall& call = it->second;
            if (added) call.type = "function";
            if (fragment.id) call.id = *fragment.id;
            if (fragment.function) {
                if (fragment.function->name) {
                    call.function.name += *fragment.function->name;
                    m_size += fragment.function->name->size();
                }
                if (fragment.function->arguments) {
                    call.function.arguments += *fragment.function->arguments;
                    m_size += fragment.function->arguments->size();
                }
            }
        }
    }
}

std::optional<SseChunk> whole_reply_chunk(const nlohmann::json& value) {
    using nlohmann::json;
    if (!value.is_object()) return std::nullopt;
    auto choices = value.find("choices");
    if (choices == value.end() || !choices->is_array()) return std::nullopt;
    json chunk = {{"choices", json::array()}};
    for (const json& choice : *choices) {
        json streamed = json::object();
        if (choice.is_object()) {
            if (auto reason = choice.find("finish_reason"); reason != choice.end()) streamed["finish_reason"] = *reason;
            if (auto message = choice.find("message"); message != choice.end() && message->is_object()) {
                json delta = *message;
                if (auto calls = delta.find("tool_calls"); calls != delta.end() && calls->is_array()) {
                    uint64_t index = 0;
                    for (json& call : *calls) {
                        if (!call.is_object()) continue;
                        // Only objects are counted, so [call, 5, call] gets indexes 0 and 1.
                        // Without an index, apply() would merge all the calls into one.
                        call["index"] = index++;
                        // Some services give the arguments as an object, not as its text.
                        auto function = call.find("function");
                        if (function == call.end() || !function->is_object()) continue;
                        auto arguments = function->find("arguments");
                        if (arguments != function->end() && !arguments->is_string() && !arguments->is_null()) {
                            *arguments = arguments->dump(-1, ' ', false, json::error_handler_t::replace);
                        }
                    }
                }
                streamed["delta"] = std::move(delta);
            }
        }
        chunk["choices"].push_back(std::move(streamed));
    }
    // Going through text lets the reader of streamed chunks check this reply too. The replace
    // handler keeps dump() from throwing on malformed UTF-8.
    auto read = read_sse_chunk(chunk.dump(-1, ' ', false, json::error_handler_t::replace));
    if (!read) return std::nullopt;
    return *read;
}

std::vector<ToolCall> RoundAssembler::requested_tool_calls() const {
    std::vector<ToolCall> calls;
    // A missing finish reason also differs from "tool_calls", so a round that was cut short asks
    // for no tools even if has_tool_calls() is true.
    if (m_finish_reason != "tool_calls") return calls;
    for (const auto& [index, call] : m_fragments) calls.push_back(call);
    return calls;
}

}  // namespace velsor::ai
