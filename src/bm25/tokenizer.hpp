#pragma once
// Splitting text into the terms of the workspace index and its queries.

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velsor::bm25 {

// Full Unicode lower-casing, then runs of term characters: ASCII letters and
// digits, "_", and above U+007F whatever is Alphabetic or numeric (Nd, Nl,
// No). Every other character separates; one in the CJK punctuation, kana or
// ideograph ranges is also a term of its own. No stop words, no stemming.
std::vector<std::string> tokenize(std::string_view text);

// Whether a code point belongs inside a term, and whether a separator stands
// as a term of its own.
bool is_term_char_above_ascii(char32_t c);
constexpr bool is_ascii_term_char(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
inline bool is_cjk_separator_term(char32_t c) {
    return (c >= 0x3000 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
           (c >= 0xF900 && c <= 0xFAFF);
}

// The text lower-cased as tokenize() does it, written into `out` (its storage
// kept from call to call); `text` must be valid UTF-8.
void lower_into(std::string_view text, std::string& out);

// The same terms of text that is already lower-cased (and valid UTF-8), as
// views into it, in order.
template <typename Take>
void for_each_term(std::string_view lowered, Take&& take) {
    static constexpr auto kAsciiTermChars = [] {
        std::array<bool, 128> table{};
        for (char32_t c = 0; c < 128; ++c) table[c] = is_ascii_term_char(c);
        return table;
    }();
    const auto* s = reinterpret_cast<const unsigned char*>(lowered.data());
    const size_t length = lowered.size();
    size_t start = SIZE_MAX;  // start of the current term
    size_t i = 0;
    while (i < length) {
        // Most text is ASCII: a table and a tight loop through a term's run of it.
        if (s[i] < 0x80) {
            if (kAsciiTermChars[s[i]]) {
                if (start == SIZE_MAX) start = i;
                do ++i;
                while (i < length && s[i] < 0x80 && kAsciiTermChars[s[i]]);
                continue;
            }
            if (start != SIZE_MAX) {
                take(lowered.substr(start, i - start));
                start = SIZE_MAX;
            }
            ++i;
            continue;
        }
        size_t at = i;
        // Lead byte, then 1 to 3 continuation bytes.
        char32_t c = s[i];
        size_t extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
        c &= 0x3F >> extra;
        for (size_t k = 0; k < extra && i + 1 + k < length; ++k) c = (c << 6) | (s[i + 1 + k] & 0x3F);
        i += 1 + extra;
        if (is_term_char_above_ascii(c)) {
            if (start == SIZE_MAX) start = at;
            continue;
        }
        if (start != SIZE_MAX) {
            take(lowered.substr(start, at - start));
            start = SIZE_MAX;
        }
        if (is_cjk_separator_term(c)) take(lowered.substr(at, std::min(i, length) - at));
    }
    if (start != SIZE_MAX) take(lowered.substr(start));
}

}  // namespace velsor::bm25
