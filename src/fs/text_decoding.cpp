#include "fs/text_decoding.hpp"

#include "util/charset.hpp"
#include "util/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace velsor::fs {

bool is_valid_utf8(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const unsigned char* end = p + s.size();
    while (p < end) {
        // Long ASCII runs go eight bytes at a time.
        while (end - p >= 8) {
            uint64_t word;
            std::memcpy(&word, p, 8);
            if (word & 0x8080808080808080ull) break;
            p += 8;
        }
        if (p >= end) break;
        unsigned char c = *p;
        if (c < 0x80) { ++p; continue; }
        if (c >= 0xC2 && c <= 0xDF) {
            if (end - p < 2 || (p[1] & 0xC0) != 0x80) return false;
            p += 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            if (end - p < 3 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80) return false;
            if (c == 0xE0 && p[1] < 0xA0) return false;
            if (c == 0xED && p[1] > 0x9F) return false;
            p += 3;
        } else if (c >= 0xF0 && c <= 0xF4) {
            if (end - p < 4 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80 || (p[3] & 0xC0) != 0x80) return false;
            if (c == 0xF0 && p[1] < 0x90) return false;
            if (c == 0xF4 && p[1] > 0x8F) return false;
            p += 4;
        } else {
            return false;
        }
    }
    return true;
}

std::string decode_text(std::string&& bytes) {
    std::string_view all(bytes);
    std::string_view content = all;
    if (content.starts_with("\xEF\xBB\xBF")) content.remove_prefix(3);

    if (content.starts_with("\xFF\xFE") || content.starts_with("\xFE\xFF")) {
        // A UTF-16 mark settles the encoding: bad units become U+FFFD rather
        // than the whole file being taken as something else.
        std::string text;
        decode_utf16(content.substr(2), content[0] == '\xFE', text);
        return text;
    }
    std::string_view body = content.starts_with("\xEF\xBB\xBF") ? content.substr(3) : content;
    if (is_valid_utf8(body)) {
        bytes.erase(0, all.size() - body.size());
        return std::move(bytes);
    }
    if (body.data() == content.data()) {
        std::string text;
        if (decode_gb18030(content, text)) return text;
    }
    return utf8::lossy(all);
}

}  // namespace velsor::fs
