#include "ai/tools/line_model.hpp"

namespace velsor::ai::tools {

void LineCounter::feed(std::string_view piece) {
    if (piece.empty()) return;
    for (char c : piece) m_count += c == '\n' ? 1 : 0;
    m_open_piece = piece.back() != '\n';
}

}  // namespace velsor::ai::tools
