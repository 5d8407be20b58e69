/*
 * Holds back a tool result that seems to contain secrets until the user has decided whether the
 * model may see it. pass_door() looks for secret signs in the result and, for MCP tools, for a
 * credential file named in the arguments; if it finds either, it asks one question built by
 * door_question(). That question names the place of each listed sign through place_in_result(),
 * which reads the tool's own output format to get from a byte offset to a file and line. Without
 * an approval, the secrets or the whole result are replaced.
 */
#include "ai/engine/model_door.hpp"

#include "fs/path_guard.hpp"
#include "util/secret_signs.hpp"
#include "util/utf8.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

namespace velsor::ai {
namespace {

using nlohmann::json;

// Signs named one by one in the question; the rest are counted.
constexpr size_t kNamedSigns = 8;
// In bytes; subject_of() cuts a longer subject at a character boundary and adds an ellipsis.
constexpr size_t kShownSubject = 300;

// Arguments come from the model in any shape, so a missing name, a value that isn't a string or a
// non-object all give an empty string.
std::string text_arg(const json& args, const char* name) {
    if (!args.is_object()) return {};
    auto it = args.find(name);
    return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The line holding `offset`: its start and end, and its number from 1.
struct Line {
    // Byte offsets into the text; `end` is the position of the line feed or the text's end, so the
    // line feed is not part of the line.
    size_t begin, end, number;
};

Line line_at(std::string_view text, size_t offset) {
    offset = std::min(offset, text.size());
    const size_t before = text.rfind('\n', offset == 0 ? 0 : offset - 1);
    const size_t begin = offset == 0 || before == std::string_view::npos ? 0 : before + 1;
    size_t end = text.find('\n', offset);
    if (end == std::string_view::npos) end = text.size();
    const size_t number = static_cast<size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(begin), '\n')) + 1;
    return {begin, end, number};
}

// The result points into `text` or into `storage`, so both must outlive it; a text without NULs is
// not copied.
std::string_view strip_nuls_view(std::string_view text, std::string& storage) {
    if (text.find('\0') == std::string_view::npos) return text;
    storage.assign(text);
    std::erase(storage, '\0');
    return storage;
}

// grep_files' "path:12: text".
std::optional<std::string> grep_place(std::string_view line) {
    for (size_t colon = line.find(':'); colon != std::string_view::npos; colon = line.find(':', colon + 1)) {
        size_t k = colon + 1;
        while (k < line.size() && is_digit(line[k])) ++k;
        if (k > colon + 1 && k + 1 < line.size() && line[k] == ':' && line[k + 1] == ' ')
            return fmt::format("{} line {}", line.substr(0, colon), line.substr(colon + 1, k - colon - 1));
    }
    return std::nullopt;
}

// search_knowledge's "[1] path:3-32" before each passage.
std::optional<std::string> passage_place(std::string_view text, const Line& line) {
    size_t at = line.begin;
    size_t lines_below = 0;
    while (at > 0) {
        // `at - 1` is the line feed that ends the line above, so line_at() returns that line.
        const Line above = line_at(text, at - 1);
        const std::string_view head = text.substr(above.begin, above.end - above.begin);
        if (head.starts_with('[')) {
            const size_t close = head.find("] ");
            const size_t colon = head.rfind(':');
            const size_t dash = head.rfind('-');
            // A line that starts with "[" but lacks this shape is ordinary passage text: it is
            // counted and the climb goes on.
            if (close != std::string_view::npos && colon != std::string_view::npos && dash != std::string_view::npos &&
                close < colon && colon < dash) {
                size_t first = 0;
                for (char c : head.substr(colon + 1, dash - colon - 1)) {
                    if (!is_digit(c)) return std::nullopt;
                    first = first * 10 + static_cast<size_t>(c - '0');
                }
                return fmt::format("{} line {}", head.substr(close + 2, colon - close - 2), first + lines_below);
            }
        }
        ++lines_below;
        at = above.begin;
    }
    return std::nullopt;
}

// A line of a patch: the file it belongs to (as the header names it) and its
// line in the new version, or in the old one for a removed line.
std::optional<std::string> patch_place(std::string_view text, const Line& target) {
    std::string file, old_file;
    size_t old_line = 0, new_line = 0;
    bool in_hunk = false;
    for (size_t at = 0; at <= target.begin && at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(at, end - at);
        const bool is_target = at == target.begin;
        if (line.starts_with("diff --git ") && !is_target) {
            const size_t b = line.rfind(" b/");
            file = b == std::string_view::npos ? std::string() : std::string(line.substr(b + 3));
            in_hunk = false;
        } else if (line.starts_with("--- ") && !in_hunk) {
            // Taken as a header only outside a hunk: inside one, "--- x" is a removed line whose
            // text is "-- x". The same goes for "+++ " below.
            old_file = line.substr(4);
            if (old_file.starts_with("a/")) old_file.erase(0, 2);
        } else if (line.starts_with("+++ ") && !in_hunk) {
            file = line.substr(4);
            if (file.starts_with("b/")) file.erase(0, 2);
            // A deleted file has no new side, so it is named by its old path.
            if (file == "/dev/null") file = old_file;
        } else if (line.starts_with("@@ ")) {
            // "@@ -a,b +c,d @@"
            const size_t minus = line.find('-'), plus = line.find('+');
            if (minus != std::string_view::npos && plus != std::string_view::npos) {
                // strtoul stops at the first character that is no digit, so "10,3 +12,4 @@" gives
                // 10.
                old_line = std::strtoul(std::string(line.substr(minus + 1)).c_str(), nullptr, 10);
                new_line = std::strtoul(std::string(line.substr(plus + 1)).c_str(), nullptr, 10);
                in_hunk = true;
            }
        } else if (in_hunk && !line.empty()) {
            // Answered before the counters move on, as they still hold this line's own number
            // here.
            if (is_target) {
                if (file.empty()) return std::nullopt;
                return fmt::format("{} line {}", file, line[0] == '-' ? old_line : new_line);
            }
            if (line[0] == '-') ++old_line;
            else if (line[0] == '+') ++new_line;
            else if (line[0] == ' ') ++old_line, ++new_line;
            else in_hunk = false;
        } else if (in_hunk) {
            in_hunk = false;
        }
        // The target is a header or lies outside any hunk, so it has no line number in a file and
        // the caller falls back to another form.
        if (is_target) return std::nullopt;
        at = end + 1;
    }
    return std::nullopt;
}

// Picks the argument that best tells the user what the call was about. For run_python it stays
// empty, and the question then shows the tool's name alone.
std::string subject_of(std::string_view tool, const json& args) {
    std::string subject;
    if (tool == "run_shell") subject = text_arg(args, "command");
    else if (tool == "grep_files") subject = text_arg(args, "pattern") + " in " + text_arg(args, "dir");
    else if (tool == "search_knowledge") subject = text_arg(args, "query");
    else if (tool == "fetch_url") subject = text_arg(args, "url");
    else if (tool == "diff_files") subject = text_arg(args, "path_a") + " " + text_arg(args, "path_b");
    else if (tool != "run_python") subject = text_arg(args, "path");
    if (subject.size() > kShownSubject) subject = subject.substr(0, utf8::floor_char_boundary(subject, kShownSubject)) + "…";
    return subject;
}

// A tool of an MCP server reads files on its own side, where no guard of the
// program's looks: a credential file that its arguments name ("path",
// "paths", "file", "uri", ...) makes its whole result that file's content.
std::optional<std::string> credential_argument(const json& value, bool names_file, int depth) {
    if (depth > 4) return std::nullopt;
    if (value.is_string() && names_file) {
        std::string path = value.get<std::string>();
        if (path.starts_with("file://")) path.erase(0, 7);
        if (fs::is_credential_path(path)) return path;
    } else if (value.is_array()) {
        // Items inherit the answer from the key that holds the list, so the strings in {"paths":
        // ["a", "b"]} are checked as file names.
        for (const json& item : value)
            if (auto found = credential_argument(item, names_file, depth + 1)) return found;
    } else if (value.is_object()) {
        for (const auto& [key, item] : value.items()) {
            std::string lowered;
            // Lowered first, so that "filePath" and "PATH" match as well.
            for (char c : key) lowered += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            const bool file_key = lowered.find("path") != std::string::npos || lowered.find("file") != std::string::npos ||
                                  lowered == "uri" || lowered == "source" || lowered == "target";
            if (auto found = credential_argument(item, file_key, depth + 1)) return found;
        }
    }
    return std::nullopt;
}

std::optional<std::string> credential_read_by(std::string_view tool, const json& args) {
    if (!tool.starts_with("mcp__")) return std::nullopt;
    // Starts with false because a bare value has no key yet to mark it as a file.
    return credential_argument(args, false, 0);
}

std::string door_question(std::string_view tool, const json& args, std::string_view result,
                          const std::vector<SecretSign>& signs, const std::optional<std::string>& credential_file) {
    std::string subject = subject_of(tool, args);
    std::string question = subject.empty() ? std::string(tool) : fmt::format("{} {}", tool, subject);
    if (credential_file) {
        question += fmt::format("\n# {} is a credential file by its name, and this tool reads it on its own side: the "
                                "whole result may be its content.",
                                *credential_file);
    }
    for (size_t i = 0; i < signs.size() && i < kNamedSigns; ++i) {
        question += fmt::format("\n# {} holds what looks like {}.", place_in_result(tool, args, result, signs[i].begin),
                                describe_secret(signs[i]));
    }
    // With 11 signs, eight have a line of their own and this one says "3 more".
    if (signs.size() > kNamedSigns) question += fmt::format("\n# … and {} more.", signs.size() - kNamedSigns);
    // What Deny promises here must match what pass_door() then does: the whole result goes for a
    // credential file, otherwise only the found signs.
    question += credential_file
                    ? fmt::format("\n# Allow sends the result to the assistant as it is; Deny sends \"{}\" in its place.",
                                  kSecretWithheld)
                    : fmt::format("\n# Allow sends the result to the assistant as it is; Deny sends it with each of "
                                  "these replaced by \"{}\".",
                                  kSecretWithheld);
    return question;
}

}  // namespace

std::string place_in_result(std::string_view tool, const json& args, std::string_view result, size_t offset) {
    std::string storage;
    // Offsets count the NULs of a UTF-16 text read as bytes; its lines are found without them.
    const size_t nuls_before = static_cast<size_t>(
        std::count(result.begin(), result.begin() + static_cast<std::ptrdiff_t>(std::min(offset, result.size())), '\0'));
    const std::string_view text = strip_nuls_view(result, storage);
    // In "a\0b\0" the "b" is at offset 2 with one NUL before it, so it is looked up at offset 1 of
    // "ab".
    const Line line = line_at(text, offset - nuls_before);
    const std::string_view line_text = text.substr(line.begin, line.end - line.begin);
    if (tool == "read_file") return fmt::format("{} line {}", text_arg(args, "path"), line.number);
    if (tool == "grep_files") {
        if (auto place = grep_place(line_text)) return *place;
    }
    if (tool == "search_knowledge") {
        if (auto place = passage_place(text, line)) return *place;
    }
    // Tried for every tool not answered above, since a shell command may print a patch too; its
    // file and line say more than a position in the output.
    if (auto place = patch_place(text, line)) return *place;
    if (tool == "run_shell") return fmt::format("line {} of the command's output", line.number);
    if (tool == "run_python") return fmt::format("line {} of the Python output", line.number);
    return fmt::format("line {} of what {} returned", line.number, tool);
}

// `allowed` lets the result through without a search. Otherwise a result with nothing found passes
// without a question.
std::string pass_door(std::string_view tool, const json& args, std::string result, bool allowed, const DoorAsk& ask) {
    if (allowed) return result;
    const auto credential_file = credential_read_by(tool, args);
    const auto signs = find_secret_signs(result);
    if (signs.empty() && !credential_file) return result;
    // No way to ask counts as a refusal, as does any outcome other than Approved.
    if (ask && ask(door_question(tool, args, result, signs, credential_file)) == ConfirmOutcome::Approved) return result;
    if (credential_file) return std::string(kSecretWithheld);
    // The signs carry byte offsets into `result`, so it must stay unchanged between the search and
    // this call.
    return withhold_secrets(result, signs);
}

}  // namespace velsor::ai
