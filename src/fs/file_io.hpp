#pragma once
// Low-level reading and writing of whole files, with errors in the system's words.

#include "util/result.hpp"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace velsor::fs {

// "No such file or directory (os error 2)": the display text of a system error.
std::string io_error_text(int error_number);

// Reads the whole file (links followed). Fails with the system error's text,
// or with `too_large` when it holds more than `limit` bytes.
Result<std::string> read_whole_file(const std::filesystem::path& path, size_t limit = SIZE_MAX);

enum class NewFileMode { FromUmask, OwnerOnly };

// Replaces (or creates) `path` without ever truncating it in place: the bytes go
// to a temporary file in the same folder, are flushed, and the temporary file is
// renamed over the target. An existing target keeps its permission bits (and,
// where allowed, its owner); a failure leaves it whole. A target that the caller
// may not write is refused as an in-place write would refuse it. `path` must not
// be a link.
Status write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                             NewFileMode new_mode = NewFileMode::FromUmask);

// True for the name of a temporary file that write_file_atomically() makes; the
// watcher keeps these out of its reports.
bool is_temporary_name(std::string_view file_name);

}  // namespace velsor::fs
