#include "ai/tools/line_model.hpp"

namespace velsor::ai::tools {

void LineCounter::feed(std::string_view piece) {
    if (piece.empty()) return;
    for (char c : piece) {
        if (c == '\n') {
            ++m_line_feeds;
        } else if (c == '\r') {
            ++m_returns;
        }
    }
    m_open_after_feed = piece.back() != '\n';
    m_open_after_return = piece.back() != '\r';
}

uint64_t LineCounter::total() const {
    // split_file_lines' rule: lone carriage returns end the lines only of a text without line feeds.
    if (m_line_feeds == 0 && m_returns > 0) return m_returns + (m_open_after_return ? 1 : 0);
    return m_line_feeds + (m_open_after_feed ? 1 : 0);
}

}  // namespace velsor::ai::tools
