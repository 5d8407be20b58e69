#include "git/git_records.hpp"

#include "git/git_paths.hpp"
#include "util/text_lines.hpp"
#include "util/utf8.hpp"

#include <unordered_set>
#include <utility>

namespace velsor::git {
namespace {

std::string shown_name(std::string_view bytes) {
    return utf8::is_valid(bytes) ? std::string(bytes) : quote_path(bytes);
}

std::string shown_path(std::string_view bytes, bool renamed) {
    if (utf8::is_valid(bytes)) return std::string(bytes);
    constexpr std::string_view kArrow = " -> ";
    if (auto arrow = bytes.find(kArrow); renamed && arrow != std::string_view::npos) {
        return shown_name(bytes.substr(0, arrow)) + std::string(kArrow) +
               shown_name(bytes.substr(arrow + kArrow.size()));
    }
    return quote_path(bytes);
}

// Fields separated by runs of Unicode white space (the White_Space property).
std::vector<std::string> fields_of(std::string_view line) {
    static constexpr std::string_view kSpaces[] = {
        "\t", "\n", "\v", "\f", "\r", " ", "\u0085", "\u00a0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003",
        "\u2004", "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200a", "\u2028", "\u2029", "\u202f",
        "\u205f", "\u3000"};
    auto space_at = [&](size_t i) -> size_t {
        for (std::string_view s : kSpaces) {
            if (line.substr(i).starts_with(s)) return s.size();
        }
        return 0;
    };
    std::vector<std::string> fields;
    std::string current;
    for (size_t i = 0; i < line.size();) {
        if (size_t width = space_at(i)) {
            if (!current.empty()) fields.push_back(std::exchange(current, {}));
            i += width;
        } else {
            current += line[i++];
        }
    }
    if (!current.empty()) fields.push_back(std::move(current));
    return fields;
}

}  // namespace

nlohmann::ordered_json to_json(const GitFileStatus& file) {
    return {{"path", file.path}, {"status", file.status}, {"staged", file.staged}};
}

nlohmann::ordered_json to_json(const GitStatus& status) {
    auto files = nlohmann::ordered_json::array();
    for (const auto& f : status.files) files.push_back(to_json(f));
    return {{"is_repo", status.is_repo}, {"branch", status.branch}, {"files", std::move(files)}};
}

nlohmann::ordered_json to_json(const GitRemote& remote) { return {{"name", remote.name}, {"url", remote.url}}; }

nlohmann::ordered_json to_json(const GitLogEntry& entry) {
    return {{"hash", entry.hash}, {"message", entry.message}, {"author", entry.author}, {"date", entry.date}};
}

std::vector<GitFileStatus> parse_porcelain(std::string_view output) {
    std::vector<GitFileStatus> files;
    for (std::string_view line : split_lines(output)) {
        if (line.size() < 4) continue;
        const char x = line[0];
        const char y = line[1];
        const bool renamed = x == 'R' || x == 'C' || y == 'R' || y == 'C';
        const std::string path = shown_path(line.substr(3), renamed);
        if (x != ' ' && x != '?') files.push_back({path, std::string(1, x), true});
        if (y != ' ') files.push_back({path, std::string(1, y), false});
    }
    return files;
}

std::vector<GitRemote> parse_remotes(std::string_view output) {
    std::vector<GitRemote> remotes;
    std::unordered_set<std::string> seen;
    for (std::string_view line : split_lines(output)) {
        auto fields = fields_of(line);
        if (fields.size() < 2) continue;
        if (!seen.insert(fields[0]).second) continue;
        remotes.push_back({fields[0], fields[1]});
    }
    return remotes;
}

std::vector<GitLogEntry> parse_log(std::string_view output) {
    std::vector<GitLogEntry> entries;
    for (std::string_view line : split_lines(output)) {
        std::vector<std::string> pieces;
        std::string_view rest = line;
        while (pieces.size() < 3) {
            auto bar = rest.find('|');
            if (bar == std::string_view::npos) break;
            pieces.emplace_back(rest.substr(0, bar));
            rest.remove_prefix(bar + 1);
        }
        if (pieces.size() != 3) continue;
        entries.push_back({pieces[0], pieces[1], pieces[2], std::string(rest)});
    }
    return entries;
}

}  // namespace velsor::git
