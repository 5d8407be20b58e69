#pragma once
// What the file tools say about a file from its name and size alone.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velsor::ai::tools {

// The lower-cased text after the last "." of the last component; none for a
// name without one or whose only "." is its first character.
std::optional<std::string> lower_extension(std::string_view path);

// "Rust source", "Makefile", "Git ignore rules", ... or "File".
std::string file_kind_name(std::string_view file_name);

// "1023 B", "1.5 KB", "1024.0 KB", "1.0 MB", "2.0 GB".
std::string format_size(uint64_t bytes);

// Files read_file sends to run_python instead of reading.
bool is_binary_extension(std::string_view lower_ext);

// Files file_info never reads for a line count.
bool skips_line_count(std::string_view lower_ext);

}  // namespace velsor::ai::tools
