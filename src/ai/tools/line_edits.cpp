#include "ai/tools/line_edits.hpp"

#include "ai/tools/line_model.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace velsor::ai::tools {
namespace {

struct LineEdit {
    std::string action;
    std::string content;
    uint64_t line_start = 0;
    uint64_t line_end = 0;
};

// A number written as an unsigned whole number, at least 1.
std::optional<uint64_t> positive_line(const nlohmann::json& edit, const char* key) {
    auto it = edit.find(key);
    if (it == edit.end() || !it->is_number_integer()) return std::nullopt;
    if (it->is_number_unsigned()) {
        const uint64_t value = it->get<uint64_t>();
        return value >= 1 ? std::optional(value) : std::nullopt;
    }
    const int64_t value = it->get<int64_t>();
    return value >= 1 ? std::optional(static_cast<uint64_t>(value)) : std::nullopt;
}

Result<LineEdit> validate(const nlohmann::json& edit, size_t number) {
    LineEdit out;
    const bool is_object = edit.is_object();
    if (is_object) {
        auto action = edit.find("action");
        if (action != edit.end() && action->is_string()) out.action = action->get<std::string>();
    }
    if (out.action != "replace" && out.action != "insert" && out.action != "delete") {
        return fail(fmt::format("Edit {}: invalid action '{}'. Must be replace, insert, or delete.", number, out.action));
    }
    auto start = positive_line(edit, "line_start");
    if (!start) return fail(fmt::format("Edit {}: line_start must be a positive integer.", number));
    out.line_start = *start;
    if (out.action == "insert") {
        out.line_end = out.line_start;
    } else {
        auto end = positive_line(edit, "line_end");
        if (!end) return fail(fmt::format("Edit {}: line_end is required for {} action.", number, out.action));
        if (*end < *start) {
            return fail(fmt::format("Edit {}: line_end ({}) must be >= line_start ({}).", number, *end, *start));
        }
        out.line_end = *end;
    }
    if (out.action != "delete") {
        auto content = edit.find("content");
        if (content == edit.end() || content->is_null()) {
            return fail(fmt::format("Edit {}: content is required for {} action.", number, out.action));
        }
        if (content->is_string()) out.content = content->get<std::string>();
    }
    return out;
}

// The lines an edit takes away, or for an insert the place between two lines
// where its own go: two edits that meet there would act on each other's lines.
bool collide(const LineEdit& a, const LineEdit& b) {
    const bool a_inserts = a.action == "insert", b_inserts = b.action == "insert";
    if (a_inserts && b_inserts) return false;  // both land, in the order sent
    if (a_inserts) return b.line_start < a.line_start && a.line_start <= b.line_end;
    if (b_inserts) return a.line_start < b.line_start && b.line_start <= a.line_end;
    return a.line_start <= b.line_end && b.line_start <= a.line_end;
}

std::string range_text(const LineEdit& edit) {
    if (edit.action == "insert") return fmt::format("an insert before line {}", edit.line_start);
    return fmt::format("lines {}-{}", edit.line_start, edit.line_end);
}

std::optional<std::string> overlap_error(const std::vector<LineEdit>& batch) {
    for (size_t i = 0; i < batch.size(); ++i)
        for (size_t j = i + 1; j < batch.size(); ++j)
            if (collide(batch[i], batch[j])) {
                return fmt::format(
                    "Edits {} and {} overlap ({} and {}); nothing was changed. Send edits whose line ranges do not "
                    "overlap, numbered as in the file as read, or merge them into one edit.",
                    i, j, range_text(batch[i]), range_text(batch[j]));
            }
    return std::nullopt;
}

// A line of the file and the ending it came with: "\r\n", "\n", a lone "\r"
// in a file without line feeds, or none for a last line without one. An edit that leaves a line where it was keeps
// its ending, so a file of mixed endings changes only where it was edited.
struct Line {
    std::string text;
    std::string_view ending;
};

std::vector<Line> lines_of(std::string_view text) {
    std::vector<Line> lines;
    for (auto line : split_file_lines(text)) {
        const size_t end = static_cast<size_t>(line.data() - text.data()) + line.size();
        std::string_view ending = end == text.size()                          ? ""
                                  : text[end] == '\n'                           ? "\n"
                                  : end + 1 < text.size() && text[end + 1] == '\n' ? "\r\n"
                                                                                : "\r";
        lines.push_back({std::string(line), ending});
    }
    return lines;
}

// The ending most of the lines have (a tie goes to the first line's), which
// new lines take; "\n" for a text without any.
std::string_view dominant_ending(const std::vector<Line>& lines) {
    size_t crlf = 0, lf = 0;
    std::string_view first;
    for (const auto& line : lines) {
        if (line.ending.empty()) continue;
        if (line.ending == "\r") return "\r";  // only a file without line feeds has these
        if (first.empty()) first = line.ending;
        ++(line.ending == "\r\n" ? crlf : lf);
    }
    if (crlf != lf) return crlf > lf ? "\r\n" : "\n";
    return first.empty() ? "\n" : first;
}

// The content's lines, each with `ending`.
std::vector<Line> new_lines(std::string_view content, std::string_view ending) {
    std::vector<Line> lines;
    for (auto line : split_file_lines(content)) lines.push_back({std::string(line), ending});
    return lines;
}

}  // namespace

constexpr std::string_view kMark = "\xEF\xBB\xBF";

std::string_view without_mark(std::string_view bytes) {
    if (bytes.starts_with(kMark)) bytes.remove_prefix(kMark.size());
    return bytes;
}

FileForm form_of(std::string_view bytes) {
    return FileForm{bytes.starts_with(kMark), dominant_ending(lines_of(without_mark(bytes)))};
}

std::string in_file_form(std::string_view text_in, const FileForm& form) {
    const std::string_view text = without_mark(text_in);
    std::string out(form.mark ? kMark : "");
    // Text that ends a line with "\r" chose its ends itself.
    if (form.ending == "\n" || text.find('\r') != std::string_view::npos) return out.append(text);
    out.reserve(out.size() + text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n') out += form.ending;
        else out += c;
    }
    return out;
}

Result<EditedText> apply_line_edits(std::string_view text, const nlohmann::json& edits) {
    std::vector<Line> lines = lines_of(text);
    const std::string_view ending = dominant_ending(lines);
    EditedText out;
    out.lines_before = lines.size();

    if (!edits.is_array()) return fail("'edits' must be an array");
    if (edits.empty()) return fail("No edits provided");
    std::vector<LineEdit> batch;
    for (size_t i = 0; i < edits.size(); ++i) batch.push_back(VELSOR_TRY(validate(edits[i], i)));
    if (auto overlap = overlap_error(batch)) return fail(*overlap);
    // At one line a range goes first: an insert before it applied first would
    // push the range onto the inserted lines.
    std::stable_sort(batch.begin(), batch.end(), [](const LineEdit& a, const LineEdit& b) {
        if (a.line_start != b.line_start) return a.line_start > b.line_start;
        return a.action != "insert" && b.action == "insert";
    });

    std::vector<std::string> summaries;
    for (const auto& edit : batch) {
        const uint64_t count = lines.size();
        const auto first = lines.begin() + static_cast<std::ptrdiff_t>(std::min(edit.line_start - 1, count));
        if (edit.action == "insert") {
            if (edit.line_start > count + 1) {
                return fail(fmt::format("Insert line {} exceeds file length ({} lines). Max insert position is {}.",
                                        edit.line_start, count, count + 1));
            }
            auto added = new_lines(edit.content, ending);
            lines.insert(first, added.begin(), added.end());
            summaries.push_back(fmt::format("Inserted {} lines before line {}", added.size(), edit.line_start));
            continue;
        }
        if (edit.line_end > count) {
            return fail(fmt::format("Line range {}-{} exceeds file length ({} lines).", edit.line_start,
                                    edit.line_end, count));
        }
        const uint64_t removed = edit.line_end - edit.line_start + 1;
        auto added = new_lines(edit.content, ending);
        // Lines replaced one for one are those lines edited: each keeps its ending.
        if (added.size() == removed)
            for (size_t i = 0; i < added.size(); ++i) added[i].ending = first[static_cast<std::ptrdiff_t>(i)].ending;
        auto position = lines.erase(first, first + static_cast<std::ptrdiff_t>(removed));
        if (edit.action == "delete") {
            summaries.push_back(fmt::format("Deleted lines {}-{} ({} lines)", edit.line_start, edit.line_end, removed));
        } else {
            lines.insert(position, added.begin(), added.end());
            summaries.push_back(fmt::format("Replaced lines {}-{} ({} lines -> {} lines)", edit.line_start,
                                            edit.line_end, removed, added.size()));
        }
    }

    // Deleting every line leaves an empty file, not a lone line end. An empty
    // last line is a line only with its line end, so it always gets one.
    const bool ended = !text.empty() && (text.back() == '\n' || (text.back() == '\r' && ending == "\r"));
    for (size_t i = 0; i < lines.size(); ++i) {
        out.text += lines[i].text;
        const bool last = i + 1 == lines.size();
        if (last && !ended && !lines[i].text.empty()) break;
        out.text += lines[i].ending.empty() ? ending : lines[i].ending;
    }
    out.lines_after = lines.size();
    std::reverse(summaries.begin(), summaries.end());
    for (size_t i = 0; i < summaries.size(); ++i) out.summary += (i ? "\n" : "") + summaries[i];
    return out;
}

}  // namespace velsor::ai::tools
