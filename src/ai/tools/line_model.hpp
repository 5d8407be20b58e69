#pragma once
// Lines as the file tools count them: a line ends at a line feed, a carriage
// return right before it belongs to the line end, and a last piece without a
// line feed is a line only when it is not empty. A file without line feeds
// has its lines end at its carriage returns (split_file_lines).

#include "util/text_lines.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velsor::ai::tools {

using velsor::split_file_lines;  // util/text_lines.hpp

// The same count, fed piece by piece.
class LineCounter {
public:
    void feed(std::string_view piece);
    uint64_t total() const;

private:
    uint64_t m_line_feeds = 0;
    uint64_t m_returns = 0;
    bool m_open_after_feed = false;    // bytes after the last line feed
    bool m_open_after_return = false;  // bytes after the last carriage return
};

}  // namespace velsor::ai::tools
