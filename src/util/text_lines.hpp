#pragma once
#include <string_view>
#include <vector>

namespace velsor {

// The lines of a text: "\n" ends a line and a "\r" right before it is
// dropped; a final "\n" starts no empty line, and an empty text has none.
std::vector<std::string_view> split_lines(std::string_view text);

}  // namespace velsor
