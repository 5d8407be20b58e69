#pragma once
// The one whole-file reader: regular files only, never blocking on a FIFO,
// with errors in the system's words. Writing them is util/file_writer.hpp.

#include "util/result.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace velsor {

// Reads the whole file (links followed). Fails with the system error's text,
// or with `too_large` when it holds more than `limit` bytes.
Result<std::string> read_whole_file(const std::filesystem::path& path, size_t limit = SIZE_MAX);

}  // namespace velsor
