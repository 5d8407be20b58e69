#pragma once
// Writing a whole file so that a reader sees either the old content or the new,
// never a cut-short file.

#include "util/result.hpp"

#include <filesystem>
#include <string_view>

namespace velsor {

// Writes `bytes` to a new file in the target's folder, flushes it to disk and
// renames it over `target`. An existing file keeps its permission bits; a new
// one gets `new_file_mode` less the umask (0600 for files that hold secrets).
// On failure the old file is untouched and the error is the operating
// system's text.
Status write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                             unsigned new_file_mode = 0666);

}  // namespace velsor
