#pragma once
// Small ASCII text helpers shared by the subsystems. Only ASCII bytes are
// touched, so no byte of UTF-8 text moves; Unicode case and white space are
// util/text_case.hpp.

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace velsor::text {

inline constexpr std::string_view kAsciiSpace = " \t\n\v\f\r";

// A view of `value` without leading and trailing bytes of `chars`.
constexpr std::string_view trim_view(std::string_view value, std::string_view chars = kAsciiSpace) {
    auto first = value.find_first_not_of(chars);
    if (first == std::string_view::npos) return {};
    auto last = value.find_last_not_of(chars);
    return value.substr(first, last - first + 1);
}

// `value` without leading and trailing ASCII white space (space, \t \n \v \f \r).
inline std::string trim(std::string_view value) { return std::string(trim_view(value)); }

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

inline std::string ascii_lower(std::string_view value) {
    std::string out(value);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

constexpr bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

// Every occurrence of `from` (not empty) replaced by `to`, left to right; what
// a replacement puts in is not searched again.
void replace_all(std::string& text, std::string_view from, std::string_view to);

// replace_all for each pair in turn: a table of entities decodes in the order
// it is given, so "&amp;" first turns "&amp;lt;" into "<".
void replace_each(std::string& text, std::initializer_list<std::pair<std::string_view, std::string_view>> pairs);

}  // namespace velsor::text
