/*
 * Finds exported variables in shell start-up files by scanning their text. Two searches share one
 * parser for export lines: shell_env_vars tries every line, including those inside functions,
 * while shell_functions looks for function headers and lets scan_body follow the braces to the end
 * of the body. Both go through their files in a fixed order and keep the first of two equal names,
 * so the order of the file tables decides who wins.
 */
#include "terminal/shell_env.hpp"

#include "util/file_reader.hpp"
#include "util/text_case.hpp"
#include "util/text_lines.hpp"
#include "util/utf8.hpp"

#include <algorithm>
#include <cstdlib>
#include <set>

namespace velsor::terminal {
namespace {

constexpr const char* kExportFiles[] = {".bashrc", ".zshrc", ".bash_profile", ".zprofile", ".profile"};
// Differs from kExportFiles in the first two places: a function in .zshrc beats its namesake in
// .bashrc, while for exports .bashrc wins.
constexpr const char* kFunctionFiles[] = {".zshrc", ".bashrc", ".bash_profile", ".zprofile", ".profile"};

// Lines of a start-up file; a file that is missing or not UTF-8 has none.
std::vector<std::string> file_lines(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    auto text = read_whole_file(path);
    if (!text || !utf8::is_valid(*text)) return lines;
    for (std::string_view line : split_lines(*text)) lines.emplace_back(line);
    return lines;
}

// Must be given the first byte of a character in valid UTF-8, which holds because file_lines drops
// files that are not. 0xC3 gives 2 and 0xE2 gives 3.
size_t utf8_length(unsigned char lead) { return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4; }

// The leading run of letters, numbers, "_" and "-".
std::string_view function_name_run(std::string_view text) {
    size_t at = 0;
    while (at < text.size()) {
        size_t n = std::min(utf8_length(static_cast<unsigned char>(text[at])), text.size() - at);
        if (!letters_numbers_or(text.substr(at, n), "_-")) break;
        at += n;
    }
    return text.substr(0, at);
}

// Takes "function deploy() {" and "deploy () {", both giving "deploy". In the first form the name
// ends at the first other character; in the second all the text before "()" must be a name, so
// "echo deploy()" is refused for its space.
std::optional<std::string> function_header_name(std::string_view t) {
    if (t.size() > 8 && t.starts_with("function ")) {
        std::string_view rest = trim_white_space(t.substr(9));
        std::string_view name = function_name_run(rest);
        if (name.empty()) return std::nullopt;
        return std::string(name);
    }
    size_t parens = t.find("()");
    if (parens == std::string_view::npos) return std::nullopt;
    std::string_view name = trim_white_space(t.substr(0, parens));
    if (name.empty() || !letters_numbers_or(name, "_-")) return std::nullopt;
    return std::string(name);
}

// Scans a function body from its header line; the exports found and the index
// of the line that closes it (lines.size() when none does).
std::pair<std::vector<EnvPair>, size_t> scan_body(const std::vector<std::string>& lines, size_t header) {
    std::vector<EnvPair> pairs;
    // Before the first "{" a depth of 0 means the body has not begun, so the brace may stand on a
    // line below the header.
    bool opened = false;
    int depth = 0;
    for (size_t index = header; index < lines.size(); ++index) {
        // Quote state starts afresh on each line, so an unpaired quote hides braces only to the
        // end of its own line.
        bool single = false, dbl = false, escape = false;
        for (char c : lines[index]) {
            if (escape) {
                escape = false;
                continue;
            }
            // Only double quotes know the backslash here, so \" does not end the string, while in
            // single quotes a backslash is an ordinary character.
            if (dbl && c == '\\') {
                escape = true;
                continue;
            }
            if (c == '\'' && !dbl) {
                single = !single;
                dbl = false;
                continue;
            }
            if (c == '"' && !single) {
                dbl = !dbl;
                single = false;
                continue;
            }
            if (c == '#' && !single && !dbl) break;
            if (single || dbl) continue;
            if (c == '{' || c == '}') {
                if (c == '{') opened = true;
                // Braces of an expansion cancel out: in a body at depth 1, ${HOME} goes to 2 and
                // back to 1.
                depth += c == '{' ? 1 : -1;
                // Leaves in the middle of the line, so the line with the closing brace is never
                // tested for an export.
                if (opened && depth == 0) return {std::move(pairs), index};
            }
        }
        // Tested after the line's braces are counted; a depth of 2 or more counts as well, so
        // exports in nested blocks belong to the function.
        if (opened && depth > 0)
            if (auto pair = parse_export_line(trim_white_space(lines[index]))) pairs.push_back(std::move(*pair));
    }
    return {std::move(pairs), lines.size()};
}

}  // namespace

std::optional<EnvPair> parse_export_line(std::string_view line) {
    if (line.size() < 7 || !line.starts_with("export ")) return std::nullopt;
    std::string_view rest = trim_white_space(line.substr(7));
    size_t eq = rest.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    std::string_view name = trim_white_space(rest.substr(0, eq));
    std::string_view value = trim_white_space(rest.substr(eq + 1));
    // The size check keeps a value of one lone quote from matching itself at both ends. 'a b'
    // loses its quotes, but "x" # note keeps everything, since its last character is no quote.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    // This also turns away options: "export -n A=1" gives the name "-n A", which has a space and a
    // hyphen.
    if (name.empty() || !letters_numbers_or(name, "_")) return std::nullopt;
    return EnvPair{std::string(name), std::string(value)};
}

void sort_env_pairs(std::vector<EnvPair>& pairs) {
    std::vector<std::pair<std::string, EnvPair>> keyed;
    keyed.reserve(pairs.size());
    // The key is complete before p gives up its contents: std::move is only a cast, and the move
    // itself happens inside emplace_back.
    for (auto& p : pairs) keyed.emplace_back(unicode_lower(p.first), std::move(p));
    // "Path" and "PATH" share the key "path" and keep the order they came in.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    pairs.clear();
    for (auto& k : keyed) pairs.push_back(std::move(k.second));
}

std::vector<EnvPair> shell_env_vars(const std::filesystem::path& home) {
    std::vector<EnvPair> pairs;
    std::set<std::string> seen;
    // seen spans all the files, so a PATH from .bashrc makes the one in .profile fail the insert
    // and be left out.
    for (const char* file : kExportFiles)
        for (const auto& line : file_lines(home / file))
            if (auto pair = parse_export_line(trim_white_space(line)); pair && seen.insert(pair->first).second)
                pairs.push_back(std::move(*pair));
    sort_env_pairs(pairs);
    return pairs;
}

std::vector<ShellFunction> shell_functions(const std::filesystem::path& home) {
    std::vector<ShellFunction> functions;
    std::set<std::string> taken;
    for (const char* file : kFunctionFiles) {
        auto lines = file_lines(home / file);
        for (size_t index = 0; index < lines.size(); ++index) {
            std::string_view t = trim_white_space(lines[index]);
            if (t.empty() || t.starts_with('#')) continue;
            auto name = function_header_name(t);
            if (!name) continue;
            auto [pairs, end] = scan_body(lines, index);
            // A name is taken only once a function with exports is found, so a namesake without
            // exports does not block a later one that has them.
            if (!pairs.empty() && taken.insert(*name).second) functions.push_back({*name, std::move(pairs)});
            // Functions nested in the body are skipped as headers of their own. When no line
            // closes the body, end is lines.size() and this file is done.
            index = end;  // the loop's step moves past the closing line
        }
    }
    return functions;
}

}  // namespace velsor::terminal
