/*
 * Cuts a text at one end byte into views of it, so the text must outlive the result; for a file's
 * text that byte is chosen by what the text contains.
 */
#include "util/text_lines.hpp"

namespace velsor {
namespace {

std::vector<std::string_view> split_at(std::string_view text, char line_end) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(line_end, start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        std::string_view line = text.substr(start, end - start);
        // "a\r\nb\n" gives "a" and "b"; with "\r" as the end byte nothing is stripped.
        if (line_end == '\n' && line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

}  // namespace

std::vector<std::string_view> split_lines(std::string_view text) { return split_at(text, '\n'); }

bool ends_lines_with_cr(std::string_view text) {
    // One "\n" anywhere is enough to rule "\r" out.
    return text.find('\n') == std::string_view::npos && text.find('\r') != std::string_view::npos;
}

std::vector<std::string_view> split_file_lines(std::string_view text) {
    return split_at(text, ends_lines_with_cr(text) ? '\r' : '\n');
}

}  // namespace velsor
