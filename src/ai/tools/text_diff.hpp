#pragma once
// Unified differences of two texts, line by line: a longest-common-subsequence
// table for texts of up to 10,000 lines each, a line-by-line comparison beyond.

#include <cstddef>
#include <string>
#include <string_view>

namespace velsor::ai::tools {

inline constexpr size_t kTableLineLimit = 10'000;

// "Files are identical." when the lines are equal, else the diff text headed
// by the two labels, with `context` unchanged lines around each change.
std::string diff_texts(std::string_view old_text, std::string_view new_text, std::string_view label_a,
                       std::string_view label_b, size_t context);

}  // namespace velsor::ai::tools
