/*
 * Replaces a tool result that is too long for the model with a short preview and advice on how to
 * ask for less. shrink_large_result() drives the work: it picks a preview with
 * compact_tool_output(), builds the advice with large_output_pointer_text(), writes the full text
 * to the cache folder and then has a memory saved. The summary made with the preview goes both
 * into that memory and, for some tools, into the advice. If the file cannot be written, a plain
 * head and tail preview is returned and no memory is saved.
 */
#include "ai/engine/large_results.hpp"

#include "ai/engine/transcript.hpp"
#include "util/file_writer.hpp"
#include "util/text_lines.hpp"
#include "util/utf8.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace velsor::ai {
namespace {

// Joins the lines from `from` up to but not including `to`, with line feeds only between them; an
// empty range gives an empty string.
std::string join(const std::vector<std::string_view>& lines, size_t from, size_t to) {
    std::string out;
    for (size_t i = from; i < to; ++i) {
        if (i > from) out += '\n';
        out += lines[i];
    }
    return out;
}

// Rounded to whole units of 1024 bytes: 40000 bytes give "39".
std::string kilobytes(size_t bytes) { return fmt::format("{:.0f}", static_cast<double>(bytes) / 1024.0); }

// Tells where a new group of matches begins. A line after an empty one never counts, so a blank
// line followed by a path is one boundary, not two.
bool is_grep_boundary(std::string_view line, std::string_view previous) {
    if (previous.empty()) return false;
    return line.empty() || line.starts_with("/") ||
           (line.size() >= 5 && (line.starts_with("File:") || line.starts_with("Match")));
}

std::string random_hex8() {
    std::random_device device;
    return fmt::format("{:08x}", static_cast<uint32_t>(device()));
}

}  // namespace

// The limit is the byte length of the input, which the result can't exceed, as each character
// gives one byte at most.
std::string sanitize_name(std::string_view text) { return sanitize_name_limited(text, text.size()); }

std::string head_tail_preview(std::string_view text) {
    size_t length = text.size();
    // The head is rounded down and the tail up to a character boundary, so neither part holds half
    // a character.
    size_t head_end = utf8::floor_char_boundary(text, std::min<size_t>(length, 1500));
    // Must come before the subtraction below, which would wrap around for a text shorter than 500
    // bytes.
    if (length <= 500) return std::string(text);
    size_t tail_start = utf8::ceil_char_boundary(text, length - 500);
    // Up to 2000 bytes the two parts meet or overlap and the text is returned whole. With 5000
    // ASCII bytes, 0 to 1500 and 4500 to 5000 are shown and 3000 omitted.
    if (head_end < tail_start) {
        return fmt::format("{}\n\n[... {} chars omitted ...]\n\n{}", text.substr(0, head_end), tail_start - head_end,
                           text.substr(tail_start));
    }
    return std::string(text);
}

CompactedOutput compact_tool_output(std::string_view text, std::string_view tool) {
    auto lines = split_lines(text);
    size_t n = lines.size();
    if (tool == "read_file" || tool == "run_python") {
        // With 36 lines, the first 20 and the last 10 are shown and 6 are reported as omitted.
        if (n >= 36) {
            return {fmt::format("{}\n\n... [{} lines omitted] ...\n\n{}", join(lines, 0, 20), n - 30,
                                join(lines, n - 10, n)),
                    ""};
        }
        return {std::string(text), ""};
    }
    if (tool == "list_directory") {
        if (n >= 36) {
            return {fmt::format("{}\n\n... [{} more entries] ...", join(lines, 0, 30), n - 30),
                    fmt::format("Directory has {} entries.", n)};
        }
        return {std::string(text), ""};
    }
    if (tool == "grep_files" || tool == "search_knowledge") {
        size_t boundaries = 0;
        for (size_t i = 1; i < n; ++i) {
            if (!is_grep_boundary(lines[i], lines[i - 1])) continue;
            if (++boundaries == 3) {
                size_t matches = 0;
                for (auto line : lines) matches += line.empty() ? 0 : 1;
                return {fmt::format("{}\n\n... [{} more lines with additional matches] ...", join(lines, 0, i), n - i),
                        fmt::format("Found ~{} matches.", matches)};
            }
        }
        return {head_tail_preview(text), fmt::format("Found results across {} lines.", n)};
    }
    return {head_tail_preview(text), ""};
}

std::string large_output_pointer_text(std::string_view tool, size_t bytes, const std::string& summary) {
    // The whole result is kept in the program's own folder, which the tools may
    // not read: what the model can do is ask again for less.
    std::string prefix = summary.empty() ? "" : summary + " ";
    if (tool == "read_file") {
        return "Only this preview reaches you: use grep_files (the file's folder as dir, its name as file_pattern) to "
               "find the lines you need.";
    }
    if (tool == "fetch_url" || tool == "web_search") {
        return fmt::format("Fetched content was {}KB; only this preview reaches you. Work from it, or fetch a more "
                           "specific page.",
                           kilobytes(bytes));
    }
    if (tool == "run_shell") {
        return fmt::format("The output was {}KB; only this preview reaches you. Run the command again with its output "
                           "narrowed (grep, head, tail, sed -n 'FROM,TOp', wc) to see the part you need.",
                           kilobytes(bytes));
    }
    if (tool == "run_python") {
        return fmt::format("Python output was {}KB; only this preview reaches you. Run the code again printing only "
                           "the part you need.",
                           kilobytes(bytes));
    }
    if (tool == "list_directory") {
        return prefix + "Only this preview reaches you: list a subfolder, or use search_files to find entries by name.";
    }
    if (tool == "grep_files") {
        return prefix + "Only this preview reaches you: use a more specific pattern, a narrower dir or a file_pattern "
                        "to see the rest.";
    }
    if (tool == "search_knowledge") {
        return prefix + "Only this preview reaches you: use a more specific query to see the rest.";
    }
    return fmt::format("The result was {}KB; only this preview reaches you. Call the tool again asking for less.",
                       kilobytes(bytes));
}

std::string shrink_large_result(std::string_view tool, const std::string& result, const std::filesystem::path& cache,
                                const DecayMemorySaver& save_memory) {
    size_t n = result.size();
    std::error_code ec;
    std::filesystem::create_directories(cache, ec);
    // Also narrows a folder that was already there. A folder that could not be made shows up
    // below, when the write fails.
    if (!ec) ::chmod(cache.c_str(), 0700);

    // Sanitizing leaves no "/" or "." in the tool's name, so it can't lead the path out of the
    // cache folder.
    std::string tool_part = sanitize_name(tool).substr(0, 32);
    std::filesystem::path path = cache / fmt::format("decay-{}-{}.txt", tool_part, random_hex8());
    CompactedOutput compacted = compact_tool_output(result, tool);

    const std::string pointer = large_output_pointer_text(tool, n, compacted.summary);
    if (!write_new_file(path, result, 0600)) {
        // Without the file there is nothing to remember.
        return fmt::format("{}\n[Truncated: result was {} bytes]\n{}", head_tail_preview(result), n, pointer);
    }
    // The saver may be empty, and calling an empty std::function would throw.
    if (save_memory) save_memory(compacted.summary, std::string(tool), n);
    return fmt::format("{}\n\n[Output too large ({}KB)]\n{}", compacted.preview, kilobytes(n), pointer);
}

}  // namespace velsor::ai
