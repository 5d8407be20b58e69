#include "util/charset.hpp"

#include "util/text.hpp"
#include "util/utf8.hpp"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace velsor::charset {
namespace {

void append_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

constexpr const char* kReplacement = "\xEF\xBF\xBD";

// ---- gb18030 tables ---------------------------------------------------------
// The two-byte index (pointers 0..23939) and the four-byte BMP ranges (pointers
// 0..39419) are taken once from glibc's GB18030 converter, which carries the
// 2022 mappings, and then aligned with the WHATWG index where it differs: six
// two-byte codes that WHATWG keeps in the private use area, and 18 four-byte
// codes that glibc stopped decoding.

constexpr size_t kTwoBytePointers = 126 * 190;
constexpr size_t kFourByteBmpPointers = 39420;

struct Gb18030Tables {
    std::vector<uint16_t> two_byte = std::vector<uint16_t>(kTwoBytePointers, 0);
    std::vector<uint16_t> four_byte = std::vector<uint16_t>(kFourByteBmpPointers, 0);
};

uint32_t iconv_one(iconv_t cd, const unsigned char* bytes, size_t length) {
    char input[4];
    std::memcpy(input, bytes, length);
    unsigned char output[8];
    char* in = input;
    char* out = reinterpret_cast<char*>(output);
    size_t in_left = length, out_left = sizeof output;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &in, &in_left, &out, &out_left) == static_cast<size_t>(-1) || in_left != 0) return 0;
    if (sizeof output - out_left != 4) return 0;
    return (uint32_t(output[0]) << 24) | (uint32_t(output[1]) << 16) | (uint32_t(output[2]) << 8) | output[3];
}

const Gb18030Tables& gb18030_tables() {
    static std::once_flag once;
    static std::unique_ptr<Gb18030Tables> tables;
    std::call_once(once, [] {
        tables = std::make_unique<Gb18030Tables>();
        iconv_t cd = iconv_open("UTF-32BE", "GB18030");
        if (cd == reinterpret_cast<iconv_t>(-1)) return;
        for (size_t pointer = 0; pointer < kTwoBytePointers; ++pointer) {
            unsigned lead = 0x81 + pointer / 190, trail = pointer % 190;
            trail += trail < 0x3F ? 0x40 : 0x41;
            unsigned char bytes[2] = {static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)};
            uint32_t cp = iconv_one(cd, bytes, 2);
            if (cp > 0 && cp <= 0xFFFF) tables->two_byte[pointer] = static_cast<uint16_t>(cp);
        }
        for (size_t pointer = 0; pointer < kFourByteBmpPointers; ++pointer) {
            size_t p = pointer;
            unsigned char bytes[4];
            bytes[3] = static_cast<unsigned char>(0x30 + p % 10); p /= 10;
            bytes[2] = static_cast<unsigned char>(0x81 + p % 126); p /= 126;
            bytes[1] = static_cast<unsigned char>(0x30 + p % 10); p /= 10;
            bytes[0] = static_cast<unsigned char>(0x81 + p);
            uint32_t cp = iconv_one(cd, bytes, 4);
            if (cp > 0 && cp <= 0xFFFF) tables->four_byte[pointer] = static_cast<uint16_t>(cp);
        }
        iconv_close(cd);
        // glibc's 2022 table no longer decodes the former four-byte forms of
        // the 18 characters that moved to two-byte codes (U+9FB4..9FBB,
        // U+FE10..FE19); the WHATWG ranges still do, continuing the linear run.
        for (size_t pointer = 1; pointer < kFourByteBmpPointers; ++pointer)
            if (tables->four_byte[pointer] == 0 && tables->four_byte[pointer - 1] != 0)
                tables->four_byte[pointer] = static_cast<uint16_t>(tables->four_byte[pointer - 1] + 1);
        // glibc maps these six to their supplementary-plane ideographs; the
        // WHATWG index keeps them at their private-use code points.
        constexpr std::array<std::pair<uint16_t, uint16_t>, 6> pua = {{
            {0xFE51, 0xE816}, {0xFE52, 0xE817}, {0xFE53, 0xE818},
            {0xFE6C, 0xE831}, {0xFE76, 0xE83B}, {0xFE91, 0xE855},
        }};
        for (auto [code, cp] : pua) {
            unsigned lead = code >> 8, trail = code & 0xFF;
            size_t pointer = (lead - 0x81) * 190 + (trail - (trail < 0x7F ? 0x40 : 0x41));
            tables->two_byte[pointer] = cp;
        }
    });
    return *tables;
}

uint32_t gb18030_ranges_code_point(uint32_t pointer, const Gb18030Tables& tables) {
    if ((pointer > 39419 && pointer < 189000) || pointer > 1237575) return 0;
    if (pointer >= 189000) return 0x10000 + pointer - 189000;
    if (pointer == 7457) return 0xE7C7;
    return tables.four_byte[pointer];
}

enum class Decoder { Utf8, Utf16Le, Utf16Be, Gb18030, ShiftJis, Windows1252, Iconv };

// The labels a page may use for the decoders that are our own, as the WHATWG
// Encoding Standard maps them: browsers read a page labelled latin1 or
// us-ascii as windows-1252, one labelled gbk or gb2312 as gb18030, and one
// labelled sjis or windows-31j as shift_jis.
Decoder decoder_for(const std::string& label) {
    static const std::array<std::pair<std::string_view, Decoder>, 35> kLabels = {{
        {"utf-8", Decoder::Utf8}, {"utf8", Decoder::Utf8}, {"unicode-1-1-utf-8", Decoder::Utf8},
        {"utf-16", Decoder::Utf16Le}, {"utf-16le", Decoder::Utf16Le}, {"unicode", Decoder::Utf16Le},
        {"ucs-2", Decoder::Utf16Le}, {"utf-16be", Decoder::Utf16Be}, {"unicodefffe", Decoder::Utf16Be},
        {"gb18030", Decoder::Gb18030}, {"gbk", Decoder::Gb18030}, {"gb2312", Decoder::Gb18030},
        {"x-gbk", Decoder::Gb18030}, {"chinese", Decoder::Gb18030}, {"csgb2312", Decoder::Gb18030},
        {"gb_2312-80", Decoder::Gb18030}, {"iso-ir-58", Decoder::Gb18030},
        {"windows-1252", Decoder::Windows1252}, {"cp1252", Decoder::Windows1252}, {"x-cp1252", Decoder::Windows1252},
        {"iso-8859-1", Decoder::Windows1252}, {"iso8859-1", Decoder::Windows1252}, {"latin1", Decoder::Windows1252},
        {"l1", Decoder::Windows1252}, {"us-ascii", Decoder::Windows1252}, {"ascii", Decoder::Windows1252},
        {"iso_8859-1", Decoder::Windows1252},
        {"shift_jis", Decoder::ShiftJis}, {"shift-jis", Decoder::ShiftJis}, {"sjis", Decoder::ShiftJis},
        {"x-sjis", Decoder::ShiftJis}, {"csshiftjis", Decoder::ShiftJis}, {"ms932", Decoder::ShiftJis},
        {"ms_kanji", Decoder::ShiftJis}, {"windows-31j", Decoder::ShiftJis},
    }};
    for (const auto& [name, decoder] : kLabels)
        if (label == name) return decoder;
    return Decoder::Iconv;
}

// A charset name as iconv takes it; anything else (a "//" suffix changes what
// iconv does) is no name at all.
bool is_plain_name(std::string_view name) {
    if (name.empty() || name.size() > 40) return false;
    return std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == ':';
    });
}

// nullopt when iconv does not know the name. Each byte that does not convert
// becomes one U+FFFD and the conversion goes on after it.
std::optional<std::string> iconv_decode(std::string_view bytes, const char* name) {
    iconv_t cd = ::iconv_open("UTF-8", name);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string out;
    std::string in(bytes);
    char* in_ptr = in.data();
    size_t in_left = in.size();
    char buffer[4096];
    while (in_left > 0) {
        char* out_ptr = buffer;
        size_t out_left = sizeof buffer;
        size_t r = ::iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
        out.append(buffer, sizeof buffer - out_left);
        if (r == static_cast<size_t>(-1) && errno != E2BIG) {
            out += kReplacement;
            ++in_ptr;
            --in_left;
            ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    ::iconv_close(cd);
    return out;
}

// ---- Shift_JIS table ---------------------------------------------------------
// The two-byte index (pointers 0..11279) is taken once from glibc's CP932
// converter, the Windows form that the WHATWG shift_jis decoder follows,
// including the user-defined rows that both put in the private use area.

constexpr size_t kShiftJisPointers = 60 * 188;

const std::vector<uint16_t>& shift_jis_table() {
    static const std::vector<uint16_t> table = [] {
        std::vector<uint16_t> codes(kShiftJisPointers, 0);
        iconv_t cd = iconv_open("UTF-32BE", "CP932");
        if (cd == reinterpret_cast<iconv_t>(-1)) return codes;
        for (size_t pointer = 0; pointer < kShiftJisPointers; ++pointer) {
            const unsigned lead_index = pointer / 188, trail_index = pointer % 188;
            const unsigned lead = lead_index + (lead_index < 0x1F ? 0x81 : 0xC1);
            const unsigned trail = trail_index + (trail_index < 0x3F ? 0x40 : 0x41);
            unsigned char bytes[2] = {static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)};
            uint32_t cp = iconv_one(cd, bytes, 2);
            if (cp > 0 && cp <= 0xFFFF) codes[pointer] = static_cast<uint16_t>(cp);
        }
        iconv_close(cd);
        return codes;
    }();
    return table;
}

}  // namespace

bool decode_utf16(std::string_view bytes, bool big_endian, std::string& out) {
    out.reserve(out.size() + bytes.size() * 3 / 2);
    bool clean = true;
    auto unit_at = [&](size_t i) -> uint32_t {
        auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
        return big_endian ? (a << 8 | b) : (b << 8 | a);
    };
    size_t i = 0;
    const size_t whole = bytes.size() & ~size_t(1);
    while (i < whole) {
        uint32_t unit = unit_at(i);
        i += 2;
        if (unit < 0xD800 || unit > 0xDFFF) {
            append_utf8(out, unit);
        } else if (unit <= 0xDBFF && i < whole && unit_at(i) >= 0xDC00 && unit_at(i) <= 0xDFFF) {
            uint32_t low = unit_at(i);
            i += 2;
            append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        } else {
            // A lone surrogate; the unit after a lone lead is decoded afresh.
            // A lead left open at the end shares one U+FFFD with an odd last byte.
            out += kReplacement;
            clean = false;
            if (i == whole && unit <= 0xDBFF && bytes.size() % 2 != 0) return clean;
        }
    }
    if (bytes.size() % 2 != 0) {
        out += kReplacement;
        clean = false;
    }
    return clean;
}

bool decode_gb18030(std::string_view bytes, std::string& out) {
    const Gb18030Tables& tables = gb18030_tables();
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    bool clean = true;
    // No input byte yields more than three output bytes (a four-byte sequence
    // yields at most four), so one allocation holds the whole text.
    const size_t base = out.size();
    out.resize_and_overwrite(base + 3 * n + 4, [&](char* buffer, size_t) {
        unsigned char* o = reinterpret_cast<unsigned char*>(buffer) + base;
        auto put = [&](uint32_t cp) {
            if (cp < 0x80) {
                *o++ = static_cast<unsigned char>(cp);
            } else if (cp < 0x800) {
                *o++ = static_cast<unsigned char>(0xC0 | (cp >> 6));
                *o++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
            } else if (cp < 0x10000) {
                *o++ = static_cast<unsigned char>(0xE0 | (cp >> 12));
                *o++ = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
                *o++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
            } else {
                *o++ = static_cast<unsigned char>(0xF0 | (cp >> 18));
                *o++ = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
                *o++ = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
                *o++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
            }
        };
        auto error = [&] { put(0xFFFD); clean = false; };
        size_t i = 0;
        while (i < n) {
            unsigned char c = b[i];
            if (c < 0x80) { *o++ = c; ++i; continue; }
            if (c == 0x80) { put(0x20AC); ++i; continue; }
            if (c == 0xFF) { error(); ++i; continue; }
            // c is a lead byte 0x81..0xFE.
            if (i + 1 >= n) { error(); i = n; continue; }
            unsigned char second = b[i + 1];
            if (second >= 0x30 && second <= 0x39) {
                if (i + 2 >= n) { error(); i = n; continue; }
                unsigned char third = b[i + 2];
                if (third < 0x81 || third > 0xFE) {
                    // Only the lead is consumed; the digit and this byte are read again.
                    error(); i += 1; continue;
                }
                if (i + 3 >= n) { error(); i = n; continue; }
                unsigned char fourth = b[i + 3];
                if (fourth < 0x30 || fourth > 0x39) { error(); i += 1; continue; }
                uint32_t pointer = (uint32_t(c - 0x81) * 12600) + (uint32_t(second - 0x30) * 1260) +
                                   (uint32_t(third - 0x81) * 10) + (fourth - 0x30);
                uint32_t cp = gb18030_ranges_code_point(pointer, tables);
                if (cp == 0) error(); else put(cp);
                i += 4;
                continue;
            }
            uint32_t cp = 0;
            if ((second >= 0x40 && second <= 0x7E) || (second >= 0x80 && second <= 0xFE)) {
                uint32_t pointer = uint32_t(c - 0x81) * 190 + (second - (second < 0x7F ? 0x40 : 0x41));
                cp = tables.two_byte[pointer];
            }
            if (cp != 0) { put(cp); i += 2; continue; }
            error();
            // An ASCII trail byte is not part of the bad sequence and is read again.
            i += second < 0x80 ? 1 : 2;
        }
        return static_cast<size_t>(reinterpret_cast<char*>(o) - buffer);
    });
    // The unused tail of the buffer was never touched, so it costs no memory;
    // shrinking would only copy the text once more.
    return clean;
}

// The WHATWG windows-1252 decoder: iconv's CP1252 leaves five bytes
// undefined that the index maps to the C1 controls of the same value.
std::string decode_windows1252(std::string_view bytes) {
    static const std::array<uint16_t, 32> kHigh = [] {
        std::array<uint16_t, 32> table{};
        iconv_t cd = ::iconv_open("UTF-32BE", "CP1252");
        for (unsigned byte = 0x80; byte < 0xA0; ++byte) {
            const unsigned char in = static_cast<unsigned char>(byte);
            uint32_t cp = cd == reinterpret_cast<iconv_t>(-1) ? 0 : iconv_one(cd, &in, 1);
            table[byte - 0x80] = static_cast<uint16_t>(cp != 0 ? cp : byte);
        }
        if (cd != reinterpret_cast<iconv_t>(-1)) ::iconv_close(cd);
        return table;
    }();
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    for (unsigned char c : bytes) {
        if (c < 0x80) out += static_cast<char>(c);
        else append_utf8(out, c < 0xA0 ? kHigh[c - 0x80] : c);
    }
    return out;
}

bool decode_shift_jis(std::string_view bytes, std::string& out) {
    const std::vector<uint16_t>& table = shift_jis_table();
    out.reserve(out.size() + bytes.size() + bytes.size() / 2);
    bool clean = true;
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char c = b[i];
        if (c <= 0x80) { append_utf8(out, c); ++i; continue; }
        if (c >= 0xA1 && c <= 0xDF) { append_utf8(out, 0xFF61 + c - 0xA1); ++i; continue; }
        const bool lead = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
        if (!lead || i + 1 >= n) { out += kReplacement; clean = false; ++i; continue; }
        const unsigned char trail = b[i + 1];
        uint32_t cp = 0;
        if ((trail >= 0x40 && trail <= 0x7E) || (trail >= 0x80 && trail <= 0xFC)) {
            const size_t pointer = size_t(c - (c < 0xA0 ? 0x81 : 0xC1)) * 188 + (trail - (trail < 0x7F ? 0x40 : 0x41));
            cp = pointer >= 8836 && pointer <= 10715 ? 0xE000 + pointer - 8836 : table[pointer];
        }
        if (cp != 0) { append_utf8(out, cp); i += 2; continue; }
        out += kReplacement;
        clean = false;
        // An ASCII trail byte is not part of the bad sequence and is read again.
        i += trail < 0x80 ? 1 : 2;
    }
    return clean;
}

std::optional<std::string> charset_of(std::string_view content_type) {
    const std::string lower = text::ascii_lower(content_type);
    auto at = lower.find("charset=");
    if (at == std::string::npos) return std::nullopt;
    std::string_view value = std::string_view(content_type).substr(at + 8);
    value = text::trim_view(value.substr(0, value.find(';')));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = text::trim_view(value.substr(1, value.size() - 2));
    if (value.empty()) return std::nullopt;
    return std::string(value);
}

std::optional<std::string> decode(std::string_view bytes, std::string_view label) {
    const std::string name = text::ascii_lower(text::trim_view(label));
    std::string out;
    switch (decoder_for(name)) {
        case Decoder::Utf8: return utf8::lossy(bytes);
        case Decoder::Utf16Le: decode_utf16(bytes, false, out); return out;
        case Decoder::Utf16Be: decode_utf16(bytes, true, out); return out;
        case Decoder::Gb18030: decode_gb18030(bytes, out); return out;
        case Decoder::ShiftJis: decode_shift_jis(bytes, out); return out;
        case Decoder::Windows1252: return decode_windows1252(bytes);
        case Decoder::Iconv: break;
    }
    if (!is_plain_name(name)) return std::nullopt;
    return iconv_decode(bytes, name.c_str());
}

std::string decode_body_text(std::string_view body, std::optional<std::string_view> content_type) {
    std::string out;
    if (body.starts_with("\xEF\xBB\xBF")) return utf8::lossy(body.substr(3));
    if (body.starts_with("\xFF\xFE")) return decode_utf16(body.substr(2), false, out), out;
    if (body.starts_with("\xFE\xFF")) return decode_utf16(body.substr(2), true, out), out;
    if (content_type) {
        if (auto label = charset_of(*content_type)) {
            if (auto text = decode(body, *label)) return std::move(*text);
        }
    }
    return utf8::lossy(body);
}

}  // namespace velsor::charset
