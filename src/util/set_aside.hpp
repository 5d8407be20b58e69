#pragma once
// Files of the program's own that could not be read are moved aside, never
// replaced: the next save would otherwise write defaults over what the user
// had. Every move is kept for the run so that the interface can tell the user,
// also of those made before it was listening.

#include "util/result.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velsor {

struct SetAsideFile {
    std::filesystem::path file;     // where it was
    std::filesystem::path kept_as;  // where it is now
};

// Renames `file` to "{file}.corrupt-{UTC stamp}" ("-1", "-2", ... when that
// name is taken), writes "[{tag}] {file} could not be read ({why}); it was set
// aside as {kept_as}" to standard error (without the JSON parser's quote of
// the text: the file may hold secrets) and records the move. The error is the
// system's text for a failed rename; the file then stays where it was.
Result<std::filesystem::path> set_aside_unreadable(const std::filesystem::path& file, std::string_view why,
                                                   std::string_view tag,
                                                   std::chrono::system_clock::time_point now =
                                                       std::chrono::system_clock::now());

// Every file set aside in this run, oldest first.
std::vector<SetAsideFile> set_aside_files();

// Called with each later move, on the thread that made it (none: only recorded).
void on_file_set_aside(std::function<void(const SetAsideFile&)> listener);

}  // namespace velsor
