#pragma once
// Turning a file's bytes into text when nothing names their charset:
// byte-order marks, UTF-8, UTF-16 (marked, or told by its NULs), and the
// legacy charsets the bytes themselves can tell apart (GBK/GB18030,
// Shift_JIS, windows-1252), with U+FFFD only for what cannot be decoded.
// What the decoding had to assume travels with the text, so that a save
// never quietly turns a guess into the file's new bytes.
// Door for: ai.

#include "util/charset.hpp"

#include <string>
#include <string_view>

namespace velsor::fs {

using charset::decode_gb18030;  // util/charset.hpp
using charset::decode_utf16;

// The UTF-8 byte-order mark; decoding takes it off the text.
inline constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

struct DecodedText {
    std::string text;
    // The WHATWG name of the decoder used: "utf-8", "utf-16le", "utf-16be",
    // "gbk" (gb18030 when its four-byte forms occur), "shift_jis",
    // "windows-1252", or "iso-8859-1" for windows-1252 bytes that never use
    // the 0x80..0x9F block.
    std::string_view encoding;
    // Neither a byte-order mark nor valid UTF-8 named the charset.
    bool guessed = false;
    // Bytes that did not decode became U+FFFD: writing the text back loses them.
    bool replaced = false;
};

DecodedText decode_file_text(std::string&& bytes);

// decode_file_text's text alone.
std::string decode_text(std::string&& bytes);

}  // namespace velsor::fs
