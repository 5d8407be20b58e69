#pragma once
// The guarded read of a named file for the page's reading commands and the
// assistant's tools; the plain reader is util/file_reader.hpp.
// Door for: ai, bm25, terminal.

#include "util/os_error.hpp"
#include "util/result.hpp"

#include <cstddef>
#include <filesystem>
#include <string>

namespace velsor::fs {

inline constexpr size_t kFileReadLimit = 10'485'760;
inline constexpr const char* kFileTooLarge = "File too large (over 10MB)";

// The one read of a named file for the page's reading commands and for every
// assistant tool: the path, its links resolved, must pass the sensitive-path
// guard ("Permission denied") and the file may hold at most 10 MB
// (`too_large`); other failures are the system's words.
Result<std::string> read_guarded_file(const std::filesystem::path& path, const char* too_large = kFileTooLarge);

}  // namespace velsor::fs
