#pragma once
// Short notes the assistant panel keeps per workspace folder, all in one file
// ("ai-memories.json" in the product folder), the newest 20 per folder.

#include "util/result.hpp"

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace velsor::ai::memory {

inline constexpr size_t kNotesPerFolder = 20;

struct FolderNote {
    std::string content;
    std::string created_at;  // RFC 3339, "+00:00"
};

// Appends a note to the folder's list (the folder text is the key, exactly)
// and keeps its newest 20. A file that cannot be read or parsed is first set
// aside as "{file}.corrupt-{UTC stamp}" with a "[memory]" line, so that no
// note in it is lost. Errors: "Failed to save memories: {}".
Status save_folder_note(const std::filesystem::path& file, const std::string& dir, const std::string& content,
                        std::chrono::system_clock::time_point now);

// The folder's notes, oldest first; empty when there are none or the file is
// missing or not a valid notes file.
std::vector<FolderNote> load_folder_notes(const std::filesystem::path& file, const std::string& dir);

// product_dir()/ai-memories.json (the product folder is made when missing).
std::filesystem::path folder_notes_path();

}  // namespace velsor::ai::memory
