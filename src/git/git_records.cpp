#include "git/git_records.hpp"

#include "git/git_paths.hpp"
#include "util/text_lines.hpp"
#include "util/utf8.hpp"

#include <unordered_set>

namespace velsor::git {
namespace {

constexpr std::string_view kRenameArrow = " -> ";

// Whether a name is listed as its bytes: UTF-8 that would not be read back as
// git's quoted form and (one side of a rename) without the arrow that parts
// the two sides. Any other name is listed in the quoted form.
bool listed_plain(std::string_view bytes, bool rename_side) {
    return utf8::is_valid(bytes) && unquote_path(bytes) == bytes &&
           !(rename_side && bytes.find(kRenameArrow) != std::string_view::npos);
}

// Whether git's two letters mark a file the last merge left unmerged.
bool unmerged(char x, char y) { return x == 'U' || y == 'U' || (x == y && (x == 'A' || x == 'D')); }

// Calls visit(path, letter, staged, conflict, submodule) for each entry of
// porcelain v1 -z output, in the order parse_porcelain documents. The path is
// valid until the next call; only a rename, or a name that is not listed
// plain, needs text of its own: any other is a view into git's output.
template <typename Visit>
void for_each_entry(std::string_view output, const SubmoduleStates& submodules, Visit&& visit) {
    auto next_field = [&output] {
        const size_t end = output.find('\0');
        std::string_view field = output.substr(0, end);
        output = end == std::string_view::npos ? std::string_view() : output.substr(end + 1);
        return field;
    };
    auto side = [](std::string_view bytes) { return listed_plain(bytes, true) ? std::string(bytes) : quote_path(bytes); };
    auto state_of = [&submodules](std::string_view name) {
        if (submodules.empty()) return std::string_view();
        const auto found = submodules.find(name);
        return found == submodules.end() ? std::string_view() : std::string_view(found->second);
    };
    std::string spare;
    while (!output.empty()) {
        const std::string_view entry = next_field();
        if (entry.size() < 4 || entry[2] != ' ') continue;
        const char x = entry[0];
        const char y = entry[1];
        const std::string_view name = entry.substr(3);
        std::string_view path = name;
        if (x == 'R' || x == 'C' || y == 'R' || y == 'C') {
            const std::string_view from = next_field();
            spare = side(from) + std::string(kRenameArrow) + side(path);
            path = spare;
        } else if (!listed_plain(path, false)) {
            spare = quote_path(path);
            path = spare;
        }
        if (unmerged(x, y)) {
            visit(path, 'U', false, entry.substr(0, 2), std::string_view());
            continue;
        }
        if (x != ' ' && x != '?') visit(path, x, true, std::string_view(), std::string_view());
        // A submodule's state tells of its work tree: it goes with the
        // unstaged entry, the index column being a commit the index records.
        if (y != ' ') visit(path, y, false, std::string_view(), y == '?' ? std::string_view() : state_of(name));
    }
}

// The `count` fields of a record that come before its path, each ended by a
// space, taken off the front of `record`; false when it holds fewer.
bool skip_fields(std::string_view& record, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const size_t space = record.find(' ');
        if (space == std::string_view::npos) return false;
        record.remove_prefix(space + 1);
    }
    return true;
}

// JSON string text as nlohmann's dump writes it (UTF-8 kept, control
// characters escaped with lower-case hex), so that a reply written here reads
// byte for byte as one dumped from the records.
template <typename Sink>
void put_json_string(Sink& sink, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    sink.put("\"");
    size_t plain = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        sink.put(text.substr(plain, i - plain));
        plain = i + 1;
        switch (c) {
            case '"': sink.put("\\\""); break;
            case '\\': sink.put("\\\\"); break;
            case '\b': sink.put("\\b"); break;
            case '\f': sink.put("\\f"); break;
            case '\n': sink.put("\\n"); break;
            case '\r': sink.put("\\r"); break;
            case '\t': sink.put("\\t"); break;
            default: {
                const char escaped[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xf]};
                sink.put(std::string_view(escaped, sizeof escaped));
            }
        }
    }
    sink.put(text.substr(plain));
    sink.put("\"");
}

template <typename Sink>
void put_status_json(Sink& sink, bool is_repo, std::string_view branch, std::string_view porcelain,
                     std::string_view operation, const SubmoduleStates& submodules) {
    sink.put(is_repo ? "{\"is_repo\":true,\"branch\":" : "{\"is_repo\":false,\"branch\":");
    put_json_string(sink, branch);
    sink.put(",\"files\":[");
    bool first = true;
    for_each_entry(porcelain, submodules, [&](std::string_view path, char letter, bool staged, std::string_view conflict,
                                              std::string_view submodule) {
        sink.put(first ? "{\"path\":" : ",{\"path\":");
        first = false;
        put_json_string(sink, path);
        const char status[] = {',', '"', 's', 't', 'a', 't', 'u', 's', '"', ':', '"', letter};
        sink.put(std::string_view(status, sizeof status));
        sink.put(staged ? "\",\"staged\":true" : "\",\"staged\":false");
        if (!conflict.empty()) {
            sink.put(",\"conflict\":");
            put_json_string(sink, conflict);
        }
        if (!submodule.empty()) {
            sink.put(",\"submodule\":");
            put_json_string(sink, submodule);
        }
        sink.put("}");
    });
    sink.put("]");
    if (!operation.empty()) {
        sink.put(",\"operation\":");
        put_json_string(sink, operation);
    }
    sink.put("}");
}

struct SizeSink {
    size_t size = 0;
    void put(std::string_view text) { size += text.size(); }
};

struct TextSink {
    std::string& text;
    void put(std::string_view piece) { text.append(piece); }
};

}  // namespace

nlohmann::ordered_json to_json(const GitFileStatus& file) {
    nlohmann::ordered_json json = {{"path", file.path}, {"status", file.status}, {"staged", file.staged}};
    if (!file.conflict.empty()) json["conflict"] = file.conflict;
    if (!file.submodule.empty()) json["submodule"] = file.submodule;
    return json;
}

nlohmann::ordered_json to_json(const GitStatus& status) {
    auto files = nlohmann::ordered_json::array();
    for (const auto& f : status.files) files.push_back(to_json(f));
    nlohmann::ordered_json json = {{"is_repo", status.is_repo}, {"branch", status.branch}, {"files", std::move(files)}};
    if (!status.operation.empty()) json["operation"] = status.operation;
    return json;
}

nlohmann::ordered_json to_json(const GitRemote& remote) {
    nlohmann::ordered_json json = {{"name", remote.name}, {"url", remote.url}};
    if (remote.upstream) json["upstream"] = true;
    return json;
}

nlohmann::ordered_json to_json(const GitLogEntry& entry) {
    return {{"hash", entry.hash}, {"message", entry.message}, {"author", entry.author}, {"date", entry.date}};
}

std::vector<GitFileStatus> parse_porcelain(std::string_view output, const SubmoduleStates& submodules) {
    std::vector<GitFileStatus> files;
    for_each_entry(output, submodules, [&](std::string_view path, char letter, bool staged, std::string_view conflict,
                                           std::string_view submodule) {
        files.push_back(
            {std::string(path), std::string(1, letter), staged, std::string(conflict), std::string(submodule)});
    });
    return files;
}

SubmoduleStates parse_submodule_states(std::string_view output) {
    SubmoduleStates states;
    while (!output.empty()) {
        const size_t end = output.find('\0');
        std::string_view record = output.substr(0, end);
        output = end == std::string_view::npos ? std::string_view() : output.substr(end + 1);
        // Before the path: XY, the submodule field, the modes and object
        // names, for a rename or copy also its score, whose old name follows.
        const char kind = record.empty() ? '\0' : record[0];
        if ((kind != '1' && kind != '2') || record.size() < 2 || record[1] != ' ') continue;
        record.remove_prefix(2);
        const std::string_view field = record.substr(3, 4);
        if (!skip_fields(record, kind == '1' ? 7 : 8) || record.empty()) continue;
        if (kind == '2') {
            const size_t from_end = output.find('\0');
            output = from_end == std::string_view::npos ? std::string_view() : output.substr(from_end + 1);
        }
        if (field.size() == 4 && field[0] == 'S' && field.substr(1) != "...")
            states.insert_or_assign(std::string(record), std::string(field.substr(1)));
    }
    return states;
}

std::string status_json(bool is_repo, std::string_view branch, std::string_view porcelain,
                        std::string_view operation, const SubmoduleStates& submodules) {
    // Measured first, so the reply is one allocation of its exact size: a
    // growing string would hold up to twice the reply while it moves.
    SizeSink measure;
    put_status_json(measure, is_repo, branch, porcelain, operation, submodules);
    std::string text;
    text.reserve(measure.size);
    TextSink sink{text};
    put_status_json(sink, is_repo, branch, porcelain, operation, submodules);
    return text;
}

std::vector<GitRemote> parse_remotes(std::string_view output) {
    std::vector<GitRemote> remotes;
    std::unordered_set<std::string> seen;
    for (std::string_view line : split_lines(output)) {
        const size_t tab = line.find('\t');
        if (tab == 0 || tab == std::string_view::npos) continue;
        const std::string name(line.substr(0, tab));
        std::string_view url = line.substr(tab + 1);
        size_t mark = std::string_view::npos;
        for (std::string_view m : {" (fetch)", " (push)"}) {
            const size_t at = url.rfind(m);
            if (at != std::string_view::npos && (mark == std::string_view::npos || at > mark)) mark = at;
        }
        if (mark != std::string_view::npos) url = url.substr(0, mark);
        if (url.empty() || !seen.insert(name).second) continue;
        remotes.push_back({name, std::string(url)});
    }
    return remotes;
}

std::vector<GitLogEntry> parse_log(std::string_view output) {
    std::vector<GitLogEntry> entries;
    for (std::string_view line : split_lines(output)) {
        std::vector<std::string> pieces;
        for (size_t start = 0;;) {
            const size_t end = line.find(kLogFieldSeparator, start);
            pieces.emplace_back(line.substr(start, end == std::string_view::npos ? end : end - start));
            if (end == std::string_view::npos) break;
            start = end + 1;
        }
        if (pieces.size() != 4) continue;
        entries.push_back({std::move(pieces[0]), std::move(pieces[1]), std::move(pieces[2]), std::move(pieces[3])});
    }
    return entries;
}

}  // namespace velsor::git
