#pragma once
// Lines as the file commands, the assistant's tools, the index and git's
// records count them: "\n" ends a line and a "\r" right before it belongs to
// the line end; a final "\n" starts no empty line, and an empty text has none.

#include <string_view>
#include <vector>

namespace velsor {

std::vector<std::string_view> split_lines(std::string_view text);

}  // namespace velsor
