#pragma once
// SHA-256 digests as lower-case hex, of bytes in memory or of a file read in
// pieces (so a large archive is never held whole).

#include "util/result.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace velsor {

std::string sha256_hex(std::string_view bytes);

// Fails with the system error's text when the file cannot be read.
Result<std::string> sha256_file_hex(const std::filesystem::path& file);

}  // namespace velsor
