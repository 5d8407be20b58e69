#include "bm25/tokenizer.hpp"

#include "util/text_case.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace velsor::bm25 {
namespace {

bool is_term_char(UChar32 c) {
    if (c < 0x80) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    }
    if (u_isUAlphabetic(c)) return true;
    int8_t type = u_charType(c);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// Punctuation and symbols of these ranges stand as one-character terms.
bool is_cjk_separator_term(UChar32 c) {
    return (c >= 0x3000 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
           (c >= 0xF900 && c <= 0xFAFF);
}

}  // namespace

void for_each_term(std::string_view lowered, const std::function<void(std::string_view)>& take) {
    const char* s = lowered.data();
    const auto length = static_cast<int32_t>(lowered.size());
    int32_t start = -1;  // start of the current term
    int32_t i = 0;
    while (i < length) {
        int32_t at = i;
        auto byte = static_cast<unsigned char>(s[i]);
        UChar32 c;
        if (byte < 0x80) {
            c = byte;
            ++i;
        } else {
            U8_NEXT(s, i, length, c);
        }
        if (c >= 0 && is_term_char(c)) {
            if (start < 0) start = at;
            continue;
        }
        if (start >= 0) {
            take(lowered.substr(start, at - start));
            start = -1;
        }
        if (c >= 0 && is_cjk_separator_term(c)) take(lowered.substr(at, i - at));
    }
    if (start >= 0) take(lowered.substr(start));
}

std::vector<std::string> tokenize(std::string_view text) {
    std::vector<std::string> terms;
    std::string lowered = unicode_lower(text);
    for_each_term(lowered, [&](std::string_view t) { terms.emplace_back(t); });
    return terms;
}

}  // namespace velsor::bm25
