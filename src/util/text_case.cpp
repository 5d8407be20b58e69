/*
 * Maps case and tests characters of UTF-8 text through ICU. Case mapping has two paths: pure ASCII
 * is changed byte by byte, other text goes to UTF-16 and back. search_fold builds on unicode_lower
 * and then merges letter forms. The remaining functions decode the bytes in place and hand back
 * offsets, views or a verdict, without a copy.
 */
#include "util/text_case.hpp"

#include "util/utf8.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace velsor {
namespace {

bool is_ascii(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

// ASCII needs no context rules, and names are mostly ASCII: no round trip
// through UTF-16 for them.
template <char From, char To>
std::string map_ascii(std::string_view text) {
    std::string out(text);
    // Upper and lower case ASCII letters differ only in bit 0x20: 'A' is 0x41, 'a' is 0x61.
    for (char& c : out)
        if (c >= From && c <= To) c = static_cast<char>(c ^ 0x20);
    return out;
}

icu::UnicodeString from_utf8(std::string_view text) {
    // Ill-formed bytes are replaced here, so ICU is given valid UTF-8.
    std::string valid = utf8::is_valid(text) ? std::string(text) : utf8::lossy(text);
    return icu::UnicodeString::fromUTF8(icu::StringPiece(valid.data(), static_cast<int32_t>(valid.size())));
}

std::string to_utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace

std::string unicode_lower(std::string_view text) {
    if (is_ascii(text)) return map_ascii<'A', 'Z'>(text);
    icu::UnicodeString wide = from_utf8(text);
    // The root locale keeps the result independent of the user's language: "I" becomes "i" here as
    // on the ASCII path, not the dotless letter of Turkish.
    return to_utf8(wide.toLower(icu::Locale::getRoot()));
}

std::string search_fold(std::string_view text) {
    std::string lower = unicode_lower(text);
    // Both forms merged below are outside ASCII, so there is nothing left to do.
    if (is_ascii(lower)) return lower;
    std::string out;
    out.reserve(lower.size());
    // Stepping by bytes is sound: 0xCC and 0xCF are lead bytes in UTF-8, so neither pair can match
    // in the middle of another character.
    for (size_t at = 0; at < lower.size(); ++at) {
        // U+0307 COMBINING DOT ABOVE after an "i"; U+03C2 GREEK SMALL LETTER FINAL SIGMA.
        if (lower.compare(at, 2, "\xCC\x87") == 0 && !out.empty() && out.back() == 'i') {
            // Passes the second byte of the dot; the loop passes the first. "İ" lower-cases to 69
            // CC 87 and leaves just "i".
            ++at;
            continue;
        }
        if (lower.compare(at, 2, "\xCF\x82") == 0) {
            out += "\xCF\x83";
            ++at;
            continue;
        }
        out += lower[at];
    }
    return out;
}

std::string unicode_upper(std::string_view text) {
    if (is_ascii(text)) return map_ascii<'a', 'z'>(text);
    icu::UnicodeString wide = from_utf8(text);
    return to_utf8(wide.toUpper(icu::Locale::getRoot()));
}

bool is_white_space(char32_t code_point) { return u_isUWhiteSpace(static_cast<UChar32>(code_point)); }

bool is_blank(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t at = 0; at < length;) {
        UChar32 c;
        U8_NEXT(bytes, at, length, c);  // c < 0 for an ill-formed sequence
        // U8_NEXT has already moved `at` past the character, so the loop needs no step of its own.
        if (c < 0 || !u_isUWhiteSpace(c)) return false;
    }
    return true;
}

bool letters_numbers_or(std::string_view text, std::string_view also_allowed) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t at = 0; at < length;) {
        UChar32 c;
        U8_NEXT(bytes, at, length, c);
        if (c < 0) return false;
        // The test for ASCII must come before the cast: U+012D cut to one byte is 0x2D and would
        // pass as "-".
        if (c < 0x80 && also_allowed.find(static_cast<char>(c)) != std::string_view::npos) continue;
        if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) continue;
        auto type = u_charType(c);
        if (type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER) continue;
        return false;
    }
    return true;
}

std::string_view trim_white_space(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t begin = 0;
    while (begin < length) {
        int32_t next = begin;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        // An ill-formed sequence ends the trimming and stays in the text.
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        begin = next;
    }
    // For a text of white space alone `begin` is already at the end, so the loop is skipped and
    // the view is empty.
    int32_t end = length;
    while (end > begin) {
        int32_t previous = end;
        UChar32 c;
        // Reads backwards but not before `begin`, so the two ends cannot cross.
        U8_PREV(bytes, begin, previous, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        end = previous;
    }
    return text.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin));
}

std::pair<size_t, size_t> find_white_space(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t at = 0; at < length;) {
        const int32_t start = at;
        UChar32 c;
        U8_NEXT(bytes, at, length, c);
        // Ill-formed bytes are passed over. For "a", U+3000, "b" the result is {1, 3}.
        if (c >= 0 && u_isUWhiteSpace(c)) return {static_cast<size_t>(start), static_cast<size_t>(at - start)};
    }
    return {std::string_view::npos, 0};
}

}  // namespace velsor
