/*
 * Reads what stands before a URL's first colon as a lower-case scheme, or gives nothing once a
 * byte there does not fit.
 */
#include "util/url_scheme.hpp"

#include "util/text.hpp"

namespace velsor {
namespace {

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<std::string> url_scheme(std::string_view url) {
    size_t colon = url.find(':');
    // A colon was found by then, so the text is not empty and front() may be read.
    if (colon == std::string_view::npos || colon == 0 || !is_letter(url.front())) return std::nullopt;
    std::string scheme;
    scheme.reserve(colon);
    for (char c : url.substr(0, colon)) {
        if (!is_letter(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
        scheme += text::ascii_lower(c);
    }
    return scheme;
}

}  // namespace velsor
