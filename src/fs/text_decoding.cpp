#include "fs/text_decoding.hpp"

#include "util/charset.hpp"
#include "util/utf8.hpp"


namespace velsor::fs {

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
    if (utf8::is_valid(body)) {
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
