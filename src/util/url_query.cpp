/*
 * Escapes a text byte by byte, so a character of several bytes becomes several escapes: "é" gives
 * "%C3%A9".
 */
#include "util/url_query.hpp"

#include <fmt/format.h>

namespace velsor {

std::string url_encode_query(std::string_view text) {
    std::string out;
    // Unsigned, so that bytes from 0x80 up format as two hex digits.
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += fmt::format("%{:02X}", c);
        }
    }
    return out;
}

}  // namespace velsor
