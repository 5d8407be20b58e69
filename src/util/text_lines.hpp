#pragma once
// Lines as the file commands, the assistant's tools, the index and git's
// records count them: "\n" ends a line and a "\r" right before it belongs to
// the line end; a final "\n" starts no empty line, and an empty text has none.

#include <string_view>
#include <vector>

namespace velsor {

// A program's output or a record: lines end at "\n" only.
std::vector<std::string_view> split_lines(std::string_view text);

// True for a text whose lines end in a lone "\r" (as old Mac tools wrote
// files): it holds one and no "\n".
bool ends_lines_with_cr(std::string_view text);

// A file's text: as split_lines, but a text without a single "\n" whose lines
// end in a lone "\r" has its lines end there. Read as one line, any edit of
// such a file would take its whole text for that line.
std::vector<std::string_view> split_file_lines(std::string_view text);

}  // namespace velsor
