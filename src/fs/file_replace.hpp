#pragma once
// The one replacement of a file the user owns, for the page's saves and
// writes and the assistant's writing tools: a whole new copy put in its place
// (util/file_writer.hpp), or, where that would lose something, the file's own
// content written over once its old text is safe in the version history.
// Door for: ai.

#include "util/file_writer.hpp"

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace velsor::fs {

// Why a file was written over rather than replaced by a new copy.
enum class InPlace {
    No,
    OtherNames,     // it has other names (hard links: the same note kept in two folders)
    FolderRefuses,  // its folder takes no new file (a shared or system folder), the file itself is writable
};

struct ReplaceFailure {
    int error_number = 0;  // the errno value behind it, 0 when none
    std::string text;      // the cause in words, for the caller's own prefix
};

// Writes `bytes` as the content of `name` in the folder `dir_fd` (a plain
// name, as the *_at writers of util/file_writer.hpp take it; `path` is the
// file's canonical path, the version history's name for it). A name that is
// free gets a new file. A file with other names, or in a folder that refuses
// the new copy, is written in place once its old text is a snapshot under
// `history`, and never without one; a write cut short there is undone with
// the old text. Either way the file keeps its mode and owner.
std::expected<InPlace, ReplaceFailure> replace_file_at(int dir_fd, const std::string& name,
                                                       const std::filesystem::path& path, std::string_view bytes,
                                                       const std::filesystem::path& history);

// The same for a path whose folder is opened here.
std::expected<InPlace, ReplaceFailure> replace_file(const std::filesystem::path& path, std::string_view bytes,
                                                    const std::filesystem::path& history);

}  // namespace velsor::fs
