#pragma once
// Reading whole files, with errors in the system's words. Writing them is
// util/file_writer.hpp.
// Door for: ai, bm25, terminal.

#include "util/os_error.hpp"
#include "util/result.hpp"

#include <cstddef>
#include <filesystem>
#include <string>

namespace velsor::fs {

// Reads the whole file (links followed). Fails with the system error's text,
// or with `too_large` when it holds more than `limit` bytes.
Result<std::string> read_whole_file(const std::filesystem::path& path, size_t limit = SIZE_MAX);

}  // namespace velsor::fs
