#pragma once
// Lines as the file commands and the assistant's file tools count them: a line
// ends at a line feed, a carriage return right before it belongs to the line
// end, and a last piece without a line feed is a line only when it is not empty.

#include <string_view>
#include <vector>

namespace velsor {

std::vector<std::string_view> split_lines(std::string_view text);

}  // namespace velsor
