#pragma once
// Lines as the file commands, the assistant's tools, the index and git's
// records count them: "\n" ends a line and a "\r" right before it belongs to
// the line end; a final "\n" starts no empty line, and an empty text has none.
// A text without a single "\n" whose lines end in a lone "\r" (as old Mac
// tools wrote) has its lines end there instead: read as one line, any edit
// of it would take the whole text for that line.

#include <string_view>
#include <vector>

namespace velsor {

// True for a text whose lines end in a lone "\r": it holds one and no "\n".
bool ends_lines_with_cr(std::string_view text);

std::vector<std::string_view> split_lines(std::string_view text);

}  // namespace velsor
