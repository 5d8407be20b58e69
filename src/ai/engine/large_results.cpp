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

std::string join(const std::vector<std::string_view>& lines, size_t from, size_t to) {
    std::string out;
    for (size_t i = from; i < to; ++i) {
        if (i > from) out += '\n';
        out += lines[i];
    }
    return out;
}

std::string kilobytes(size_t bytes) { return fmt::format("{:.0f}", static_cast<double>(bytes) / 1024.0); }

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

std::string sanitize_name(std::string_view text) { return sanitize_name_limited(text, text.size()); }

std::string head_tail_preview(std::string_view text) {
    size_t length = text.size();
    size_t head_end = utf8::floor_char_boundary(text, std::min<size_t>(length, 1500));
    if (length <= 500) return std::string(text);
    size_t tail_start = utf8::ceil_char_boundary(text, length - 500);
    if (head_end < tail_start) {
        return fmt::format("{}\n\n[... {} chars omitted ...]\n\n{}", text.substr(0, head_end), tail_start - head_end,
                           text.substr(tail_start));
    }
    return std::string(text);
}

CompactedOutput compact_tool_output(std::string_view text, std::string_view tool) {
    auto lines = split_file_lines(text);
    size_t n = lines.size();
    if (tool == "read_file" || tool == "run_python") {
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

std::string large_output_pointer_text(std::string_view tool, const std::string& path, size_t bytes,
                                      const std::string& summary) {
    std::string prefix = summary.empty() ? "" : summary + " ";
    if (tool == "read_file") {
        return fmt::format("Full file content saved to {}. Use read_file to re-read specific sections.", path);
    }
    if (tool == "fetch_url" || tool == "web_search") {
        return fmt::format("Fetched content was {}KB. Full content in {}.", kilobytes(bytes), path);
    }
    if (tool == "run_python") return fmt::format("Python output was {}KB. Full output in {}.", kilobytes(bytes), path);
    if (tool == "list_directory") return fmt::format("{}Full listing in {}.", prefix, path);
    if (tool == "grep_files") return fmt::format("{}Full results in {}.", prefix, path);
    if (tool == "search_knowledge") return fmt::format("{}Full search results in {}.", prefix, path);
    return fmt::format("Large result ({}KB) saved to {}.", kilobytes(bytes), path);
}

std::string shrink_large_result(std::string_view tool, const std::string& result, const std::filesystem::path& cache,
                                const DecayMemorySaver& save_memory) {
    size_t n = result.size();
    std::error_code ec;
    std::filesystem::create_directories(cache, ec);
    if (!ec) ::chmod(cache.c_str(), 0700);

    std::string tool_part = sanitize_name(tool).substr(0, 32);
    std::filesystem::path path = cache / fmt::format("decay-{}-{}.txt", tool_part, random_hex8());
    CompactedOutput compacted = compact_tool_output(result, tool);

    if (!write_new_file(path, result, 0600)) {
        // Without the file there is nothing to point at and nothing to remember.
        std::string text = fmt::format("{}\n[Truncated: result was {} bytes]", head_tail_preview(result), n);
        if (!compacted.summary.empty()) text += "\n" + compacted.summary;
        return text;
    }
    if (save_memory) save_memory(compacted.summary, std::string(tool), n);
    std::string path_text = path.string();
    return fmt::format("{}\n\n[Output too large ({}KB) \xE2\x80\x94 full content saved to: {}]\n{}", compacted.preview,
                       kilobytes(n), path_text, large_output_pointer_text(tool, path_text, n, compacted.summary));
}

}  // namespace velsor::ai
