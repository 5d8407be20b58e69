#pragma once
// The one whole-file reader: regular files only, never blocking on a FIFO,
// with errors in the system's words. Writing them is util/file_writer.hpp.

#include "util/result.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace velsor {

struct FileReadError {
    int error_number = 0;  // the errno value behind it; 0 when the file was too large
    bool too_large = false;

    // "too large", or the system's words: "No such file or directory (os error 2)".
    std::string text() const;
};

// Reads the whole file (links followed), for callers that tell a missing file
// from one that cannot be read, or put the system error in words of their own.
std::expected<std::string, FileReadError> read_file_bytes(const std::filesystem::path& path, size_t limit = SIZE_MAX);

// The same for a file already open (read from where it stands), for callers
// that opened it themselves, say below a folder they hold (util/open_beneath.hpp).
std::expected<std::string, FileReadError> read_open_file(int fd, size_t limit = SIZE_MAX);

// Reads the whole file (links followed). Fails with the system error's text,
// or with `too large` when it holds more than `limit` bytes.
Result<std::string> read_whole_file(const std::filesystem::path& path, size_t limit = SIZE_MAX);

}  // namespace velsor
