#pragma once
// Lines as the file tools count them: a line ends at a line feed, a carriage
// return right before it belongs to the line end, and a last piece without a
// line feed is a line only when it is not empty.

#include "util/text_lines.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velsor::ai::tools {

using velsor::split_lines;  // util/text_lines.hpp

// The same count, fed piece by piece.
class LineCounter {
public:
    void feed(std::string_view piece);
    uint64_t total() const { return m_count + (m_open_piece ? 1 : 0); }

private:
    uint64_t m_count = 0;
    bool m_open_piece = false;  // bytes after the last line feed
};

}  // namespace velsor::ai::tools
