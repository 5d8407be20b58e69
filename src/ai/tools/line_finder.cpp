/*
 * Searches a file for a keyword regardless of case and hands each matching line, with its number
 * and a shortened head, to a callback that can stop the search. The reading loop gathers bytes in
 * one buffer and passes on whole lines; a quick byte search for a part of the keyword then picks
 * candidate lines, and only those get the full check. A line too long to hold is folded piece by
 * piece into a small state that is settled when its end arrives. Buffer, line counter and
 * long-line state belong to the object and are reset at the start of a scan, so one finder can run
 * only one scan at a time.
 */
#include "ai/tools/line_finder.hpp"

#include "util/text.hpp"
#include "util/text_case.hpp"
#include "util/utf8.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace velsor::ai::tools {
namespace {

constexpr size_t kReadBytes = size_t{256} << 10;
// A line is held whole up to this size; past it, it is looked at a piece at a time.
constexpr size_t kHeldLineBytes = size_t{1} << 20;
constexpr size_t kBinaryWindow = 512;

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Characters no other character lower-cases to, and that lower-case to
// themselves: a line holding the needle holds a run of them as it stands.
bool is_caseless_cjk(char32_t c) {
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0x20000 && c <= 0x3FFFF);
}

// Trusts `length` and checks nothing itself. The masks strip the marker bits and the shifts join
// the rest: E4 B8 AD becomes 0x4000, 0xE00 and 0x2D, together 0x4E2D.
char32_t decode_at(std::string_view text, size_t at, size_t length) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[at + i]); };
    switch (length) {
    case 2: return (char32_t{byte(0)} & 0x1F) << 6 | (byte(1) & 0x3F);
    case 3: return (char32_t{byte(0)} & 0x0F) << 12 | (char32_t{byte(1)} & 0x3F) << 6 | (byte(2) & 0x3F);
    case 4:
        return (char32_t{byte(0)} & 0x07) << 18 | (char32_t{byte(1)} & 0x3F) << 12 | (char32_t{byte(2)} & 0x3F) << 6 |
               (byte(3) & 0x3F);
    default: return byte(0);
    }
}

// The longest run of caseless CJK characters in `needle`, else its longest run
// of ASCII other than line ends (which no line holds); `verbatim` tells which.
std::string probe_of(std::string_view needle, bool& verbatim) {
    // A CJK run wins over a longer ASCII one, as it can be sought in the text without lowering it
    // first. Among runs of equal length the first stays: "naïve" has "na" and "ve" and gives "na".
    // A needle such as "é" has neither and gives an empty probe.
    std::string_view best_cjk, best_ascii;
    size_t cjk_start = 0, ascii_start = 0;
    bool in_cjk = false, in_ascii = false;
    const auto close = [&](size_t at) {
        if (in_cjk && at - cjk_start > best_cjk.size()) best_cjk = needle.substr(cjk_start, at - cjk_start);
        if (in_ascii && at - ascii_start > best_ascii.size()) best_ascii = needle.substr(ascii_start, at - ascii_start);
    };
    for (size_t at = 0; at < needle.size();) {
        const size_t length = std::min(utf8::sequence_length(static_cast<unsigned char>(needle[at])), needle.size() - at);
        const char32_t c = decode_at(needle, at, length);
        const bool cjk = length > 1 && is_caseless_cjk(c);
        const bool ascii = length == 1 && c < 0x80 && c != '\n' && c != '\r';
        if (in_cjk && !cjk) close(at), in_cjk = false;
        if (in_ascii && !ascii) close(at), in_ascii = false;
        if (cjk && !in_cjk) cjk_start = at, in_cjk = true;
        if (ascii && !in_ascii) ascii_start = at, in_ascii = true;
        at += length;
    }
    close(needle.size());
    verbatim = !best_cjk.empty();
    return std::string(verbatim ? best_cjk : best_ascii);
}

void ascii_lower_into(std::string_view text, std::string& out) {
    out.resize(text.size());
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    auto* to = reinterpret_cast<unsigned char*>(out.data());
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = in[i];
        // The subtraction wraps in an unsigned byte, so one comparison covers both ends of A to Z:
        // "G" gives 6 and is lowered, "[" gives 26 and "0" gives 239, and both stay. Bytes of
        // longer characters stay too, and the length never changes, so an offset in the copy is
        // the same offset in the source.
        to[i] = static_cast<unsigned char>(c + (static_cast<unsigned char>(c - 'A') < 26 ? 32 : 0));
    }
}

size_t find_bytes(std::string_view haystack, size_t from, std::string_view needle) {
    if (from >= haystack.size()) return std::string_view::npos;
    const void* found = ::memmem(haystack.data() + from, haystack.size() - from, needle.data(), needle.size());
    return found ? static_cast<size_t>(static_cast<const char*>(found) - haystack.data()) : std::string_view::npos;
}

uint64_t count_line_ends(std::string_view text, char line_end) {
    return static_cast<uint64_t>(std::count(text.begin(), text.end(), line_end));
}

}  // namespace

LineFinder::LineFinder(std::string_view pattern, size_t head_bytes)
    : m_needle(unicode_lower(pattern)), m_head_bytes(head_bytes) {
    m_needle_ascii = is_ascii(m_needle);
    m_probe = probe_of(m_needle, m_probe_verbatim);
    m_probe_meets_specials = !m_probe_verbatim && m_probe.find_first_of("ik") != std::string::npos;
}

bool LineFinder::matches(std::string_view line) const {
    // Lowers one character at a time without building a copy. When either side has other
    // characters the whole line is lowered, since its length may change.
    if (m_needle_ascii && is_ascii(line)) {
        auto found = std::search(line.begin(), line.end(), m_needle.begin(), m_needle.end(),
                                 [](char a, char b) { return text::ascii_lower(a) == b; });
        return found != line.end();
    }
    return unicode_lower(line).find(m_needle) != std::string::npos;
}

bool LineFinder::region_needs_every_line(std::string_view region) {
    // Without a probe there is nothing to jump to, so the caller must try the lines one by one.
    if (m_probe.empty()) return true;
    // "İ" lower-cases to an "i" and the Kelvin sign to a "k" that the line
    // does not show as ASCII.
    return m_probe_meets_specials && (find_bytes(region, 0, "\xC4\xB0") != std::string_view::npos ||
                                      find_bytes(region, 0, "\xE2\x84\xAA") != std::string_view::npos);
}

size_t LineFinder::next_candidate(std::string_view region, size_t from) {
    if (m_probe_verbatim) return find_bytes(region, from, m_probe);
    return find_bytes(m_lowered, from, m_probe);
}

bool LineFinder::offer(std::string_view line, const std::function<bool(const FoundLine&)>& on_line) {
    // Counted before any check, so a line that is not UTF-8 or does not match still takes its
    // number. Returning true means go on, not that something was found.
    ++m_line;
    if (!utf8::is_valid(line) || !matches(line)) return true;
    const size_t head = utf8::floor_char_boundary(line, m_head_bytes);
    return on_line(FoundLine{m_line, line.substr(0, head), head < line.size()});
}

bool LineFinder::scan_lines(std::string_view region, const std::function<bool(const FoundLine&)>& on_line) {
    const auto line_at = [&](size_t start, size_t& end) {
        const void* newline = std::memchr(region.data() + start, m_line_end, region.size() - start);
        end = newline ? static_cast<size_t>(static_cast<const char*>(newline) - region.data()) : region.size();
        std::string_view line = region.substr(start, end - start);
        // A "\r" goes only as part of "\r\n"; in a last line without a line end it stays as text.
        if (newline && m_line_end == '\n' && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        return line;
    };

    size_t pos = 0;
    // The region begins with the rest of a line whose earlier pieces were folded. It gets its
    // number only here, once, and the state is emptied before the callback runs.
    if (m_long.active) {
        size_t end = 0;
        const std::string_view rest = line_at(0, end);
        if (m_long.valid) m_long.valid = utf8::is_valid(rest);
        if (m_long.valid && !m_long.matched) m_long.matched = matches(rest);
        ++m_line;
        const LongLine line = std::exchange(m_long, {});
        if (line.valid && line.matched && !on_line(FoundLine{m_line, line.head, true})) return false;
        pos = std::min(end + 1, region.size());
    }
    region.remove_prefix(pos);

    if (region_needs_every_line(region)) {
        for (size_t start = 0; start < region.size();) {
            size_t end = 0;
            if (!offer(line_at(start, end), on_line)) return false;
            start = end + 1;
        }
        return true;
    }

    // Must follow the remove_prefix above, for hits in the lowered copy are used as offsets into
    // `region`.
    if (!m_probe_verbatim) ascii_lower_into(region, m_lowered);
    // Up to `counted` the line ends are already in m_line. For "a\nb\nfoo\n" and the needle "foo"
    // the hit is at 4, the two ends before it are added at once, and offer makes the line number
    // 3. `from` then moves past the whole line, so several hits in one line offer it once.
    size_t counted = 0;
    for (size_t from = 0;;) {
        const size_t hit = next_candidate(region, from);
        if (hit == std::string_view::npos) break;
        // `from` is at a line start, so finding no line end between it and the hit means the line
        // begins at `from`.
        const void* before = ::memrchr(region.data() + from, m_line_end, hit - from);
        const size_t start = before ? static_cast<size_t>(static_cast<const char*>(before) - region.data()) + 1 : from;
        m_line += count_line_ends(region.substr(counted, start - counted), m_line_end);
        size_t end = 0;
        const std::string_view line = line_at(start, end);
        if (!offer(line, on_line)) return false;
        counted = from = std::min(end + 1, region.size());
    }
    m_line += count_line_ends(region.substr(counted), m_line_end);
    return true;
}

bool LineFinder::takes_lone_returns(size_t filled) const {
    // Every line feed met so far ended a line that was counted, so none
    // counted and none in the buffer means the file has shown none yet.
    return m_line_end == '\n' && m_line == 0 && !m_long.active &&
           std::memchr(m_buffer.data(), '\r', filled) != nullptr &&
           std::memchr(m_buffer.data(), '\n', filled) == nullptr;
}

size_t LineFinder::fold_long_piece(std::string_view piece) {
    // The piece's end is kept for the next one, so that the needle is found
    // where it straddles the cut: lower-casing changes a character's length
    // by at most three to one.
    const size_t overlap = std::min(piece.size(), 3 * m_needle.size() + 4);
    size_t cut = utf8::floor_char_boundary(piece, piece.size() - overlap);
    // A cut of 0 would drop nothing and leave the buffer as full as before, so the byte count
    // decides instead.
    if (cut == 0) cut = piece.size() - overlap;
    if (!m_long.active) {
        m_long.active = true;
        // Taken from the first piece only, as these bytes leave the buffer below.
        m_long.head = std::string(piece.substr(0, utf8::floor_char_boundary(piece, m_head_bytes)));
    }
    // Only the bytes being dropped are checked; the kept end is checked with the next piece, where
    // a character split by the read is whole. The needle is sought in the full piece.
    if (m_long.valid) m_long.valid = utf8::is_valid(piece.substr(0, cut));
    if (m_long.valid && !m_long.matched) m_long.matched = matches(piece);
    // `piece` views this same buffer, so its text is no longer valid after the move; the value
    // returned is the new fill level.
    std::memmove(m_buffer.data(), m_buffer.data() + cut, piece.size() - cut);
    return piece.size() - cut;
}

void LineFinder::scan(const UniqueFd& fd, const std::function<bool(const FoundLine&)>& on_line) {
    // Room for one full read on top of the longest rest that is held unfolded.
    m_buffer.resize(kHeldLineBytes + kReadBytes);
    m_line = 0;
    m_long = {};
    m_line_end = '\n';
    size_t filled = 0;
    bool first = true;
    while (true) {
        ssize_t got = ::read(fd.get(), m_buffer.data() + filled, kReadBytes);
        if (got < 0 && errno == EINTR) continue;
        if (got > 0 && first) {
            first = false;
            // A zero byte near the start marks the file as binary, and it ends without a single
            // line reported. Later reads are not tested.
            if (std::memchr(m_buffer.data() + filled, '\0', std::min<size_t>(got, kBinaryWindow))) return;
        }
        if (got <= 0) {
            // The last chance to see that the file ends its lines with "\r" alone; without it the
            // whole text would count as one line.
            if (takes_lone_returns(filled)) m_line_end = '\r';
            if (filled > 0 || m_long.active) scan_lines(std::string_view(m_buffer.data(), filled), on_line);
            return;
        }
        const size_t fresh_start = filled;
        filled += static_cast<size_t>(got);
        // Only the new bytes are searched, because the older ones were kept precisely for having
        // no line end.
        const void* last = ::memrchr(m_buffer.data() + fresh_start, m_line_end, static_cast<size_t>(got));
        if (!last && filled > kHeldLineBytes && takes_lone_returns(filled)) {
            m_line_end = '\r';
            // With the line end changed, the older bytes may hold one after all, so the search
            // covers the whole buffer.
            last = ::memrchr(m_buffer.data(), '\r', filled);
        }
        if (last) {
            const size_t complete = static_cast<size_t>(static_cast<const char*>(last) - m_buffer.data()) + 1;
            if (!scan_lines(std::string_view(m_buffer.data(), complete), on_line)) return;
            std::memmove(m_buffer.data(), m_buffer.data() + complete, filled - complete);
            filled -= complete;
        } else if (filled > kHeldLineBytes) {
            filled = fold_long_piece(std::string_view(m_buffer.data(), filled));
        }
    }
}

}  // namespace velsor::ai::tools
