#pragma once
// Turning a file's bytes into text when nothing names their charset:
// byte-order marks, UTF-8, UTF-16 and GBK (the decoders of util/charset),
// with U+FFFD for what cannot be decoded.
// Door for: ai.

#include "util/charset.hpp"

#include <string>
#include <string_view>

namespace velsor::fs {

using charset::decode_gb18030;  // util/charset.hpp
using charset::decode_utf16;

// The whole detection: UTF-8 (mark dropped), UTF-16 with its mark, GBK, and
// finally lossy UTF-8 of all the bytes.
std::string decode_text(std::string&& bytes);

}  // namespace velsor::fs
