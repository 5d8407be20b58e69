#include "fs/text_decoding.hpp"

#include "util/charset.hpp"
#include "util/utf8.hpp"

#include <optional>

namespace velsor::fs {
namespace {

using Bytes = const unsigned char*;

bool is_ascii_letter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// UTF-16 without a mark shows itself by its NULs: text in the Latin range
// has one as the high byte of nearly every unit, and almost never a low one.
// Returns whether it is big-endian, or nothing when the pattern is not there.
std::optional<bool> utf16_by_nul_pattern(std::string_view bytes) {
    if (bytes.size() < 2 || bytes.size() % 2 != 0) return std::nullopt;
    // A unit of two NULs is U+0000, a character like any other: it tells neither order.
    size_t units = 0, even = 0, odd = 0;
    for (size_t i = 0; i < bytes.size(); i += 2) {
        const bool first = bytes[i] == '\0', second = bytes[i + 1] == '\0';
        if (first && second) continue;
        ++units;
        even += first;
        odd += second;
    }
    if (units == 0) return std::nullopt;
    auto pattern = [units](size_t high, size_t low) { return high * 10 >= units * 3 && low * 20 <= units; };
    if (pattern(odd, even)) return false;
    if (pattern(even, odd)) return true;
    return std::nullopt;
}

// Each score says how much the bytes look like text written in that charset:
// characters of its everyday repertoire count for it, what such text hardly
// ever holds counts against it. Only decodings without errors are compared.

// GB2312's symbol rows and its hanzi are what Chinese text is made of; GBK's
// extension rows (a trail below 0xA1, or a lead outside GB2312's) hold rare
// characters, and they are where Japanese and Latin bytes land.
long gbk_score(std::string_view text, bool& four_byte) {
    const auto* b = reinterpret_cast<Bytes>(text.data());
    const size_t n = text.size();
    long score = 0;
    for (size_t i = 0; i < n;) {
        const unsigned char c = b[i];
        if (c < 0x81 || c == 0xFF || i + 1 >= n) { ++i; continue; }
        const unsigned char t = b[i + 1];
        if (t >= 0x30 && t <= 0x39) {
            // Lead, digit, lead, digit: a form other charsets hardly ever make by chance.
            four_byte = true;
            score += 4;
            i += 4;
            continue;
        }
        const bool common = ((c >= 0xA1 && c <= 0xA9) || (c >= 0xB0 && c <= 0xF7)) && t >= 0xA1 && t <= 0xFE;
        score += common ? 2 : -2;
        i += 2;
    }
    return score;
}

// Japanese text is kana, full-width punctuation and the level-1 kanji in the
// main; half-width katakana and the extension rows are rare, and they are
// where GBK's bytes land.
long shift_jis_score(std::string_view text) {
    const auto* b = reinterpret_cast<Bytes>(text.data());
    const size_t n = text.size();
    long score = 0;
    for (size_t i = 0; i < n;) {
        const unsigned char c = b[i];
        if (c < 0x81) { ++i; continue; }
        if (c >= 0xA1 && c <= 0xDF) { score -= 1; ++i; continue; }
        if (i + 1 >= n) break;
        const unsigned code = unsigned(c) << 8 | b[i + 1];
        if ((code >= 0x8140 && code <= 0x81AC) || (code >= 0x824F && code <= 0x82F1) || (code >= 0x8340 && code <= 0x8396))
            score += 2;
        else if (code >= 0x889F && code <= 0x9872)
            score += 1;
        else if (code < 0x989F || code > 0xEAA4)
            score -= 2;
        i += 2;
    }
    return score;
}

// Latin text has its accented letters and typographic marks one or two at a
// time between ASCII letters; long runs of high bytes are what multi-byte
// charsets look like, and windows-1252's five unassigned bytes are no text.
long latin_score(std::string_view text) {
    const auto* b = reinterpret_cast<Bytes>(text.data());
    const size_t n = text.size();
    long score = 0;
    for (size_t i = 0; i < n;) {
        if (b[i] < 0x80) { ++i; continue; }
        size_t end = i;
        while (end < n && b[end] >= 0x80) ++end;
        const size_t run = end - i;
        if (run >= 3) {
            score -= static_cast<long>(run);
        } else {
            const bool beside_letter = (i > 0 && is_ascii_letter(b[i - 1])) || (end < n && is_ascii_letter(b[end]));
            for (size_t k = i; k < end; ++k) {
                const unsigned char c = b[k];
                const bool unassigned = c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D;
                score += unassigned ? -2 : beside_letter ? 2 : 1;
            }
        }
        i = end;
    }
    return score;
}

DecodedText legacy_decoding(std::string_view content) {
    // Ties go to GBK, then Shift_JIS: valid GBK was always read as GBK.
    DecodedText best{.text = {}, .encoding = {}, .guessed = true};
    long best_score = 0;
    bool found = false;
    auto consider = [&](std::string_view encoding, long score, auto&& decode) {
        if (found && score <= best_score) return;
        std::string text;
        if (!decode(text)) return;
        best.text = std::move(text);
        best.encoding = encoding;
        best_score = score;
        found = true;
    };
    bool four_byte = false;
    const long gbk = gbk_score(content, four_byte);
    consider(four_byte ? "gb18030" : "gbk", gbk, [&](std::string& out) { return charset::decode_gb18030(content, out); });
    consider("shift_jis", shift_jis_score(content), [&](std::string& out) { return charset::decode_shift_jis(content, out); });
    bool c1_block = false;
    for (unsigned char c : content) c1_block = c1_block || (c >= 0x80 && c <= 0x9F);
    consider(c1_block ? "windows-1252" : "iso-8859-1", latin_score(content), [&](std::string& out) {
        out = charset::decode_windows1252(content);
        return true;
    });
    return best;
}

}  // namespace

DecodedText decode_file_text(std::string&& bytes) {
    std::string_view all(bytes);
    std::string_view content = all;
    if (content.starts_with(kUtf8Mark)) content.remove_prefix(3);
    const bool utf8_marked = content.size() != all.size();

    if (content.starts_with("\xFF\xFE") || content.starts_with("\xFE\xFF")) {
        // A UTF-16 mark settles the encoding: bad units become U+FFFD rather
        // than the whole file being taken as something else.
        const bool big_endian = content[0] == '\xFE';
        DecodedText decoded{.text = {}, .encoding = big_endian ? "utf-16be" : "utf-16le"};
        decoded.replaced = !decode_utf16(content.substr(2), big_endian, decoded.text);
        return decoded;
    }
    if (!utf8_marked) {
        if (auto big_endian = utf16_by_nul_pattern(content)) {
            std::string text;
            // U+0000 is text here as in a marked file; the pattern above already
            // tells UTF-16 from bytes that merely hold NULs.
            if (decode_utf16(content, *big_endian, text))
                return {.text = std::move(text), .encoding = *big_endian ? "utf-16be" : "utf-16le", .guessed = true};
        }
    }
    std::string_view body = content.starts_with(kUtf8Mark) ? content.substr(3) : content;
    if (utf8::is_valid(body)) {
        bytes.erase(0, all.size() - body.size());
        return {.text = std::move(bytes), .encoding = "utf-8"};
    }
    // A mark that says UTF-8, or text that is UTF-8 but for a few stray bytes,
    // keeps its UTF-8: only the bad bytes are lost, and the user is told. The
    // mark then survives as U+FEFF, as the whole file is converted.
    const utf8::SequenceCounts counts = utf8::count_sequences(content);
    if (utf8_marked || (counts.multibyte > 0 && counts.multibyte >= 2 * counts.malformed))
        return {.text = utf8::lossy(utf8_marked ? all : content), .encoding = "utf-8", .replaced = true};
    return legacy_decoding(content);
}

std::string decode_text(std::string&& bytes) { return decode_file_text(std::move(bytes)).text; }

}  // namespace velsor::fs
