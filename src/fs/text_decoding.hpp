#pragma once
// Turning a file's bytes into text: byte-order marks, UTF-8, UTF-16 and GBK
// (the WHATWG gb18030 decoder), with U+FFFD for what cannot be decoded.

#include <string>
#include <string_view>

namespace velsor::fs {

// Well-formed UTF-8 check, fast on long ASCII and CJK runs.
bool is_valid_utf8(std::string_view bytes);

// WHATWG decoders writing UTF-8 to `out`; each returns false when it met a
// malformed sequence (replaced by U+FFFD in `out`).
bool decode_utf16(std::string_view bytes, bool big_endian, std::string& out);
bool decode_gb18030(std::string_view bytes, std::string& out);

// The whole detection: UTF-8 (mark dropped), UTF-16 with its mark, GBK, and
// finally lossy UTF-8 of all the bytes.
std::string decode_text(std::string&& bytes);

}  // namespace velsor::fs
