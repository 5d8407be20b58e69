#include "ai/engine/chat_stream.hpp"

#include "util/utf8.hpp"

#include <fmt/format.h>
#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace velsor::ai {
namespace {

std::string_view trim(std::string_view s) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

std::string lower_ascii(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

std::optional<std::string> charset_of(std::string_view content_type) {
    std::string lower = lower_ascii(content_type);
    auto at = lower.find("charset=");
    if (at == std::string::npos) return std::nullopt;
    std::string_view value = std::string_view(content_type).substr(at + 8);
    value = value.substr(0, value.find(';'));
    value = trim(value);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    if (value.empty()) return std::nullopt;
    return std::string(value);
}

// nullopt when iconv does not know the charset or the text does not convert.
std::optional<std::string> convert_to_utf8(std::string_view bytes, const std::string& charset) {
    iconv_t cd = ::iconv_open("UTF-8", charset.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string out;
    std::string in(bytes);
    char* in_ptr = in.data();
    size_t in_left = in.size();
    char buffer[4096];
    while (in_left > 0) {
        char* out_ptr = buffer;
        size_t out_left = sizeof buffer;
        size_t r = ::iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
        out.append(buffer, sizeof buffer - out_left);
        if (r == static_cast<size_t>(-1)) {
            if (errno == E2BIG) continue;
            // An invalid or cut sequence: one U+FFFD for its first byte, then go on.
            out += "\xEF\xBF\xBD";
            ++in_ptr;
            --in_left;
        }
    }
    ::iconv_close(cd);
    return out;
}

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
        std::string_view text = trim(repaired.empty() ? raw : std::string_view(repaired));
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

std::string decode_body_text(std::string_view body, std::optional<std::string_view> content_type) {
    if (body.starts_with("\xEF\xBB\xBF")) return utf8::lossy(body.substr(3));
    if (body.starts_with("\xFF\xFE")) return convert_to_utf8(body.substr(2), "UTF-16LE").value_or("");
    if (body.starts_with("\xFE\xFF")) return convert_to_utf8(body.substr(2), "UTF-16BE").value_or("");
    if (content_type) {
        if (auto charset = charset_of(*content_type)) {
            std::string lower = lower_ascii(*charset);
            if (lower != "utf-8" && lower != "utf8") {
                if (auto converted = convert_to_utf8(body, *charset)) return *converted;
            }
        }
    }
    return utf8::lossy(body);
}

}  // namespace velsor::ai
