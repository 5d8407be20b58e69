#include "bm25/tokenizer.hpp"

#include "util/text_case.hpp"

#include <unicode/uchar.h>
#include <unicode/ucasemap.h>

#include <bitset>
#include <cstring>
#include <memory>

namespace velsor::bm25 {
namespace {

bool term_char_by_properties(char32_t c) {
    auto code = static_cast<UChar32>(c);
    if (u_isUAlphabetic(code)) return true;
    int8_t type = u_charType(code);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// Most text above ASCII is in the Basic Multilingual Plane: its answers are
// looked up once rather than asked of ICU for every character.
const std::bitset<0x10000>& basic_plane_term_chars() {
    static const auto table = [] {
        auto bits = std::make_unique<std::bitset<0x10000>>();
        for (char32_t c = 0x80; c < 0x10000; ++c) bits->set(c, term_char_by_properties(c));
        return bits;
    }();
    return *table;
}

struct CaseMapClose {
    void operator()(UCaseMap* map) const { ucasemap_close(map); }
};

}  // namespace

bool is_term_char_above_ascii(char32_t c) {
    if (c < 0x10000) return basic_plane_term_chars()[c];
    return term_char_by_properties(c);
}

void lower_into(std::string_view text, std::string& out) {
    // Eight bytes at a time for the test, and a loop without branches for the
    // lowering, which the compiler can run on wide registers.
    uint64_t high = 0;
    size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        high |= word;
    }
    for (; i < text.size(); ++i) high |= static_cast<unsigned char>(text[i]);
    if ((high & 0x8080808080808080ull) == 0) {
        out.resize(text.size());
        for (size_t k = 0; k < text.size(); ++k) {
            const auto c = static_cast<unsigned char>(text[k]);
            out[k] = static_cast<char>(c | (static_cast<unsigned char>(c - 'A') < 26 ? 0x20 : 0));
        }
        return;
    }
    // Straight from UTF-8 to UTF-8, with the root locale's full mapping (the
    // same as util's unicode_lower, without its round trip through UTF-16).
    thread_local std::unique_ptr<UCaseMap, CaseMapClose> map = [] {
        UErrorCode status = U_ZERO_ERROR;
        return std::unique_ptr<UCaseMap, CaseMapClose>(ucasemap_open("", 0, &status));
    }();
    if (!map) {
        out = unicode_lower(text);
        return;
    }
    // Lower-casing rarely grows UTF-8 text; when it does, the exact size comes back.
    out.resize(text.size() + 16);
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        int32_t length = ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()), text.data(),
                                              static_cast<int32_t>(text.size()), &status);
        if (U_SUCCESS(status)) {
            out.resize(static_cast<size_t>(length));
            return;
        }
        if (status != U_BUFFER_OVERFLOW_ERROR) break;
        out.resize(static_cast<size_t>(length));
    }
    out = unicode_lower(text);
}

std::vector<std::string> tokenize(std::string_view text) {
    std::vector<std::string> terms;
    std::string lowered = unicode_lower(text);
    for_each_term(lowered, [&](std::string_view t) { terms.emplace_back(t); });
    return terms;
}

}  // namespace velsor::bm25
