/*
 * Changes case, tests characters and trims white space in UTF-8 text with GLib's Unicode tables.
 * The two case functions repair ill-formed input first and then take a short path for pure ASCII.
 * The other two never alter the text: ill-formed bytes make the letter test fail and the trim
 * stop.
 */
#include "lib/text_case.hpp"

#include "util/utf8.hpp"

#include <glib.h>

namespace velsor {
namespace {

bool is_ascii(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

bool is_letter_or_number(gunichar c) {
    switch (g_unichar_type(c)) {
    case G_UNICODE_LOWERCASE_LETTER:
    case G_UNICODE_MODIFIER_LETTER:
    case G_UNICODE_OTHER_LETTER:
    case G_UNICODE_TITLECASE_LETTER:
    case G_UNICODE_UPPERCASE_LETTER:
    case G_UNICODE_DECIMAL_NUMBER:
    case G_UNICODE_LETTER_NUMBER:
    // Combining marks are not in the list: "é" as one character passes, but "e" followed by U+0301
    // does not.
    case G_UNICODE_OTHER_NUMBER: return true;
    default: return false;
    }
}

}  // namespace

std::string unicode_lower(std::string_view text) {
    std::string valid = utf8::lossy(text);
    // ASCII keeps its length, so it is changed in place and without regard to the locale, which
    // GLib's full mapping does consult.
    if (is_ascii(valid)) {
        for (char& c : valid) c = static_cast<char>(g_ascii_tolower(c));
        return valid;
    }
    // GLib returns a new string, possibly of another length, that must be released with g_free
    // once copied.
    gchar* lowered = g_utf8_strdown(valid.data(), static_cast<gssize>(valid.size()));
    std::string out(lowered);
    g_free(lowered);
    return out;
}

std::string unicode_upper(std::string_view text) {
    std::string valid = utf8::lossy(text);
    if (is_ascii(valid)) {
        for (char& c : valid) c = static_cast<char>(g_ascii_toupper(c));
        return valid;
    }
    gchar* raised = g_utf8_strup(valid.data(), static_cast<gssize>(valid.size()));
    std::string out(raised);
    g_free(raised);
    return out;
}

bool letters_numbers_or(std::string_view text, std::string_view also_allowed) {
    // Must come first: g_utf8_get_char and g_utf8_next_char do not validate and could step past
    // the end on a cut-off sequence.
    if (!utf8::is_valid(text)) return false;
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        gunichar c = g_utf8_get_char(p);
        // `also_allowed` counts for ASCII only. With "_-" allowed, "a_1" passes and "a b" fails at
        // the space.
        bool ok = c < 0x80 ? (g_ascii_isalnum(static_cast<char>(c)) || also_allowed.find(static_cast<char>(c)) != std::string_view::npos)
                           : is_letter_or_number(c);
        if (!ok) return false;
        p = g_utf8_next_char(p);
    }
    return true;
}

std::string_view unicode_trim(std::string_view text) {
    // Works on valid prefixes and suffixes only; an ill-formed byte stops the trim.
    auto space_at = [](const char* p, const char* end) -> int {
        // Gives the byte length of the white space at `p`, or 0 for anything else; -1 and -2 are
        // GLib's marks for ill-formed and incomplete sequences.
        gunichar c = g_utf8_get_char_validated(p, end - p);
        if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) return 0;
        return g_unichar_isspace(c) ? static_cast<int>(g_utf8_next_char(p) - p) : 0;
    };
    const char* begin = text.data();
    const char* end = begin + text.size();
    while (begin < end) {
        int n = space_at(begin, end);
        if (!n) break;
        begin += n;
    }
    while (end > begin) {
        // Steps back over continuation bytes to the start of the last character: for U+3000 (E3 80
        // 80) that is two bytes back, and n is 3.
        const char* last = end - 1;
        while (last > begin && (static_cast<unsigned char>(*last) & 0xC0) == 0x80) --last;
        int n = space_at(last, end);
        // The space must reach exactly to `end`. In a space followed by a stray 0x80, n is 1 but
        // two bytes remain, so the trim stops.
        if (!n || last + n != end) break;
        end = last;
    }
    // A view into the caller's text, valid only as long as that text is.
    return {begin, static_cast<size_t>(end - begin)};
}

}  // namespace velsor
