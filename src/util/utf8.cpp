/*
 * Checks, repairs, counts and cuts UTF-8 text. Validation, repair and sequence counting share one
 * strict decoder, which reports either a valid length or how many bytes to skip, so they agree on
 * what is ill-formed. The functions that count or cut by characters only look for continuation
 * bytes and do not validate.
 */
#include "util/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace velsor::utf8 {
namespace {

// Length of the valid sequence at `i`, or 0 with `bad` set to the length of the
// maximal ill-formed subpart to replace.
size_t sequence_length(std::string_view s, size_t i, size_t& bad) {
    auto b = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
    uint8_t c = b(i);
    if (c < 0x80) return 1;
    size_t need;
    // Bounds for the second byte only. The narrowed ones shut out overlong forms (after E0 and
    // F0), surrogates (after ED) and values above U+10FFFF (after F4).
    uint8_t lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) need = 1;
    else if (c == 0xE0) { need = 2; lo = 0xA0; }
    else if (c == 0xED) { need = 2; hi = 0x9F; }
    else if (c >= 0xE1 && c <= 0xEF) need = 2;
    else if (c == 0xF0) { need = 3; lo = 0x90; }
    else if (c == 0xF4) { need = 3; hi = 0x8F; }
    else if (c >= 0xF1 && c <= 0xF3) need = 3;
    else { bad = 1; return 0; }
    size_t k = 1;
    for (; k <= need; ++k) {
        // A sequence cut off by the end of the text: E2 82 alone sets `bad` to 2.
        if (i + k >= s.size()) { bad = k; return 0; }
        uint8_t t = b(i + k);
        uint8_t l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
        // The offending byte is not counted, as it may start a character: in E2 82 41 `bad` is 2
        // and the "A" survives.
        if (t < l || t > h) { bad = k; return 0; }
    }
    return need + 1;
}

}  // namespace

bool is_valid(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        // Whole documents come through here: long ASCII runs go eight bytes at a time.
        while (s.size() - i >= 8) {
            uint64_t word;
            std::memcpy(&word, s.data() + i, 8);
            // The mask picks the top bit of each byte, set only outside ASCII; the decoder below
            // then takes over.
            if (word & 0x8080808080808080ull) break;
            i += 8;
        }
        // The run may have ended exactly at the end, where the decoder would read past the text.
        if (i == s.size()) break;
        size_t bad = 0;
        size_t n = sequence_length(s, i, bad);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string lossy(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        size_t bad = 0;
        size_t n = sequence_length(s, i, bad);
        if (n) {
            out.append(s.substr(i, n));
            i += n;
        } else {
            out.append("\xEF\xBF\xBD");
            // `bad` is at least 1 whenever the length is 0, so the loop moves on.
            i += bad;
        }
    }
    return out;
}

SequenceCounts count_sequences(std::string_view s) {
    SequenceCounts counts;
    for (size_t i = 0; i < s.size();) {
        size_t bad = 0;
        size_t n = sequence_length(s, i, bad);
        // ASCII has length 1 and adds to neither count.
        if (n > 1) ++counts.multibyte;
        if (n == 0) ++counts.malformed;
        i += n ? n : bad;
    }
    return counts;
}

std::string_view first_chars(std::string_view text, size_t count) {
    size_t i = 0;
    for (size_t n = 0; n < count && i < text.size(); ++n) {
        // Takes one byte and the continuation bytes behind it as a character, so the cut does not
        // split one.
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    }
    return text.substr(0, i);
}

namespace {
bool is_continuation(char c) { return (static_cast<uint8_t>(c) & 0xC0) == 0x80; }
}  // namespace

size_t count_chars(std::string_view text) {
    size_t count = 0;
    for (char c : text) count += is_continuation(c) ? 0 : 1;
    return count;
}

size_t floor_char_boundary(std::string_view text, size_t max_bytes) {
    // Also keeps the index below within the text. For "aé" (61 C3 A9) a limit of 2 falls inside
    // "é" and gives 1.
    if (max_bytes >= text.size()) return text.size();
    while (max_bytes > 0 && is_continuation(text[max_bytes])) --max_bytes;
    return max_bytes;
}

size_t ceil_char_boundary(std::string_view text, size_t min_bytes) {
    // Rounds the other way: for "aé", 2 gives 3.
    if (min_bytes >= text.size()) return text.size();
    while (min_bytes < text.size() && is_continuation(text[min_bytes])) ++min_bytes;
    return min_bytes;
}

size_t sequence_length(unsigned char lead) {
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    // Bytes from F5 up start no character and count as 1, as do stray continuation bytes further
    // down.
    if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
    if (lead >= 0xC2) return 2;
    return 1;
}

Result<std::string> path_text_or_refusal(std::string bytes) {
    if (!is_valid(bytes)) return fail(std::string(kNameNotUtf8));
    return bytes;
}

}  // namespace velsor::utf8
