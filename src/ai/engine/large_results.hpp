#pragma once
// Tool results too large to send back to the model whole: the full text goes
// to a file of the decay cache, a short memory notes it, and the model gets a
// preview chosen for the kind of tool, with what it can do to see the rest
// (the file lies in the program's own folder, which its tools may not read).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace velsor::ai::memory {
class MemoryStore;
}

namespace velsor::ai {

inline constexpr size_t kLargeResultLimit = 32'768;

struct CompactedOutput {
    std::string preview;
    std::string summary;  // one sentence, or empty
};

// Each ASCII letter, digit or "-" kept; every other character one "_".
std::string sanitize_name(std::string_view text);

CompactedOutput compact_tool_output(std::string_view text, std::string_view tool);
std::string head_tail_preview(std::string_view text);
std::string large_output_pointer_text(std::string_view tool, size_t bytes, const std::string& summary);

// Starts the decay memory of a large result (summary, tool, byte count) in the background.
using DecayMemorySaver = std::function<void(std::string summary, std::string tool, uint64_t bytes)>;

// The text that replaces a result longer than kLargeResultLimit. The file is
// created owner-only in an owner-only folder; a file that could not be written
// gets no memory.
std::string shrink_large_result(std::string_view tool, const std::string& result, const std::filesystem::path& cache,
                                const DecayMemorySaver& save_memory);

}  // namespace velsor::ai
