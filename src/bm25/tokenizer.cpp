#include "bm25/tokenizer.hpp"

#include "util/text_case.hpp"

#include <unicode/uchar.h>

namespace velsor::bm25 {
bool is_term_char(char32_t c) {
    if (c < 0x80) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    }
    auto code = static_cast<UChar32>(c);
    if (u_isUAlphabetic(code)) return true;
    int8_t type = u_charType(code);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// Punctuation and symbols of these ranges stand as one-character terms.
bool is_cjk_separator_term(char32_t c) {
    return (c >= 0x3000 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
           (c >= 0xF900 && c <= 0xFAFF);
}

std::vector<std::string> tokenize(std::string_view text) {
    std::vector<std::string> terms;
    std::string lowered = unicode_lower(text);
    for_each_term(lowered, [&](std::string_view t) { terms.emplace_back(t); });
    return terms;
}

}  // namespace velsor::bm25
