#pragma once
// The one charset decoder: bytes in a named charset to UTF-8 text. Our own
// decoders where exactness matters (UTF-8, UTF-16, gb18030, Shift_JIS and
// windows-1252 as the WHATWG Encoding Standard has them), iconv for every
// other name it knows. Malformed sequences become U+FFFD.

#include <optional>
#include <string>
#include <string_view>

namespace velsor::charset {

// WHATWG decoders writing UTF-8 to `out`; each returns false when it met a
// malformed sequence (replaced by U+FFFD in `out`).
bool decode_utf16(std::string_view bytes, bool big_endian, std::string& out);
bool decode_gb18030(std::string_view bytes, std::string& out);
bool decode_shift_jis(std::string_view bytes, std::string& out);
// Every byte has a character in windows-1252 (ISO-8859-1 too, read as
// browsers read it), so this decoder never meets a malformed sequence.
std::string decode_windows1252(std::string_view bytes);

// The charset a Content-Type names ("text/html; charset=\"gbk\"" gives gbk).
std::optional<std::string> charset_of(std::string_view content_type);

// `bytes` in the charset `label` names (letter case and the labels browsers
// accept as aliases: latin1 and us-ascii read as windows-1252, gbk and gb2312
// as gb18030, utf-16 as UTF-16LE); nullopt for a name no decoder knows.
std::optional<std::string> decode(std::string_view bytes, std::string_view label);

// A body fetched over HTTP as text: a byte-order mark wins, then the charset
// its Content-Type names, else UTF-8 (also for an unknown name).
std::string decode_body_text(std::string_view body, std::optional<std::string_view> content_type);

}  // namespace velsor::charset
