#pragma once
// Which command-line argument names the document or folder to open at start.

#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace velsor {

// The suffixes of the documents that may be opened from the command line.
std::span<const std::string_view> startup_extensions();

// The first argument (program path excluded) that is no option and that names
// an existing folder, has no or an empty extension in its last component, or
// ends, lower-cased, with one of startup_extensions(). Nothing when none does.
// `base` is the folder relative arguments are tested against.
std::optional<std::string> choose_startup_path(std::span<const std::string> arguments,
                                               const std::filesystem::path& base);

// A relative path joined to `base`, with its text otherwise kept (trailing
// separator, case); an absolute or empty one comes back unchanged.
std::string absolute_startup_path(const std::string& chosen, const std::filesystem::path& base);

}  // namespace velsor
