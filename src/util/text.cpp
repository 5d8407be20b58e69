#include "util/text.hpp"

namespace velsor::text {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    if (from.empty()) return;
    size_t found = text.find(from);
    if (found == std::string::npos) return;
    // Built anew in one pass, so many hits in a long page stay linear.
    std::string out;
    out.reserve(text.size());
    size_t at = 0;
    for (; found != std::string::npos; found = text.find(from, at)) {
        out.append(text, at, found - at);
        out += to;
        at = found + from.size();
    }
    out.append(text, at, std::string::npos);
    text = std::move(out);
}

void replace_each(std::string& text, std::initializer_list<std::pair<std::string_view, std::string_view>> pairs) {
    for (const auto& [from, to] : pairs) replace_all(text, from, to);
}

}  // namespace velsor::text
