/*
 * Converts path names to and from git's quoted text, with one pair of parallel tables serving both
 * directions. Reading is strict: a single malformed escape rejects the whole text, and
 * unquote_path then returns its input untouched.
 */
#include "git/git_paths.hpp"

#include <optional>

namespace velsor::git {
namespace {

// Paired by index with kEscapeLetters, so both must keep the same order and length: tab and 't'
// both sit at index 2.
constexpr std::string_view kEscaped = "\a\b\t\n\v\f\r\"\\";
constexpr std::string_view kEscapeLetters = "abtnvfr\"\\";

std::optional<std::string> try_unquote(std::string_view text) {
    // The length test stops a lone quote from counting as both ends.
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') return std::nullopt;
    std::string_view body = text.substr(1, text.size() - 2);
    std::string bytes;
    for (size_t i = 0; i < body.size(); ++i) {
        char c = body[i];
        if (c == '"') return std::nullopt;  // an unescaped quote ends the form early
        if (c != '\\') {
            bytes += c;
            continue;
        }
        if (++i == body.size()) return std::nullopt;
        char e = body[i];
        if (auto at = kEscapeLetters.find(e); at != std::string_view::npos) {
            bytes += kEscaped[at];
        } else if (e >= '0' && e <= '3' && i + 2 < body.size() && body[i + 1] >= '0' && body[i + 1] <= '7' &&
                   body[i + 2] >= '0' && body[i + 2] <= '7') {
            // For 351 this gives 192 + 40 + 1 = 233, byte 0xE9; a first digit of at most 3 keeps
            // the value within 255.
            bytes += static_cast<char>(((e - '0') << 6) | ((body[i + 1] - '0') << 3) | (body[i + 2] - '0'));
            i += 2;
        } else {
            return std::nullopt;
        }
    }
    return bytes;
}

}  // namespace

std::string quote_path(std::string_view bytes) {
    std::string out = "\"";
    for (char c : bytes) {
        auto byte = static_cast<unsigned char>(c);
        // Looked up before the control range, or a tab would be written as \011 and not \t.
        if (auto at = kEscaped.find(c); at != std::string_view::npos) {
            out += '\\';
            out += kEscapeLetters[at];
        } else if (byte < 0x20 || byte >= 0x7f) {
            out += '\\';
            out += static_cast<char>('0' + (byte >> 6));
            out += static_cast<char>('0' + ((byte >> 3) & 7));
            out += static_cast<char>('0' + (byte & 7));
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

std::string unquote_path(std::string_view text) {
    auto bytes = try_unquote(text);
    return bytes ? *bytes : std::string(text);
}

}  // namespace velsor::git
