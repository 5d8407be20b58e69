#pragma once
// One folder's listing in the order the file tree shows it: folders first, then
// names by their lower-case forms.
// Door for: ai.

#include "util/result.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace velsor::fs {

struct DirectoryEntry {
    std::string name;       // UTF-8, U+FFFD for ill-formed bytes
    bool is_dir;            // a folder that is not a link
    bool not_utf8 = false;  // the name on disk is not UTF-8: `name` is not its path and reaches no file of its own
};

inline constexpr size_t kListingCap = 500;

// All readable entries of a canonical folder, sorted; the error is the system's text.
Result<std::vector<DirectoryEntry>> read_sorted_entries(const std::filesystem::path& folder);
// The same for a folder already open (the descriptor stays the caller's).
Result<std::vector<DirectoryEntry>> read_sorted_entries_at(int folder_fd);

// {"entries": [...first 500...], "truncated", "total"} in that key order; an
// entry is {"name", "is_dir"}, followed by "not_utf8": true for a name that is
// not UTF-8, which the page must not send back as a path: its U+FFFD may be
// another entry's real name.
nlohmann::ordered_json listing_json(const std::vector<DirectoryEntry>& entries);

}  // namespace velsor::fs
