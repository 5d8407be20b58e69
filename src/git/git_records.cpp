#include "git/git_records.hpp"

#include "git/git_paths.hpp"
#include "util/text_lines.hpp"
#include "util/utf8.hpp"

#include <unordered_set>
#include <utility>

namespace velsor::git {
namespace {

// A path as the panel lists it: UTF-8 as git gave it (a view into git's
// output), else git's quoted form, each side of a rename on its own. Only a
// path that is not UTF-8 needs text of its own.
std::string_view shown_path(std::string_view bytes, bool renamed, std::string& spare) {
    if (utf8::is_valid(bytes)) return bytes;
    constexpr std::string_view kArrow = " -> ";
    if (auto arrow = bytes.find(kArrow); renamed && arrow != std::string_view::npos) {
        auto side = [](std::string_view b) { return utf8::is_valid(b) ? std::string(b) : quote_path(b); };
        spare = side(bytes.substr(0, arrow)) + std::string(kArrow) + side(bytes.substr(arrow + kArrow.size()));
    } else {
        spare = quote_path(bytes);
    }
    return spare;
}

// Calls visit(path, letter, staged) for each entry of porcelain v1 output, in
// the order parse_porcelain documents. The path is valid until the next call.
template <typename Visit>
void for_each_entry(std::string_view output, Visit&& visit) {
    std::string spare;
    while (!output.empty()) {
        size_t end = output.find('\n');
        std::string_view line = output.substr(0, end);
        // As split_lines counts lines: a "\r" belongs to the line end only before a "\n".
        if (end == std::string_view::npos) {
            output = {};
        } else {
            output.remove_prefix(end + 1);
            if (line.ends_with('\r')) line.remove_suffix(1);
        }
        if (line.size() < 4) continue;
        const char x = line[0];
        const char y = line[1];
        const bool renamed = x == 'R' || x == 'C' || y == 'R' || y == 'C';
        const std::string_view path = shown_path(line.substr(3), renamed, spare);
        if (x != ' ' && x != '?') visit(path, x, true);
        if (y != ' ') visit(path, y, false);
    }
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
void put_status_json(Sink& sink, bool is_repo, std::string_view branch, std::string_view porcelain) {
    sink.put(is_repo ? "{\"is_repo\":true,\"branch\":" : "{\"is_repo\":false,\"branch\":");
    put_json_string(sink, branch);
    sink.put(",\"files\":[");
    bool first = true;
    for_each_entry(porcelain, [&](std::string_view path, char letter, bool staged) {
        sink.put(first ? "{\"path\":" : ",{\"path\":");
        first = false;
        put_json_string(sink, path);
        const char status[] = {',', '"', 's', 't', 'a', 't', 'u', 's', '"', ':', '"', letter};
        sink.put(std::string_view(status, sizeof status));
        sink.put(staged ? "\",\"staged\":true}" : "\",\"staged\":false}");
    });
    sink.put("]}");
}

struct SizeSink {
    size_t size = 0;
    void put(std::string_view text) { size += text.size(); }
};

struct TextSink {
    std::string& text;
    void put(std::string_view piece) { text.append(piece); }
};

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
    for_each_entry(output, [&](std::string_view path, char letter, bool staged) {
        files.push_back({std::string(path), std::string(1, letter), staged});
    });
    return files;
}

std::string status_json(bool is_repo, std::string_view branch, std::string_view porcelain) {
    // Measured first, so the reply is one allocation of its exact size: a
    // growing string would hold up to twice the reply while it moves.
    SizeSink measure;
    put_status_json(measure, is_repo, branch, porcelain);
    std::string text;
    text.reserve(measure.size);
    TextSink sink{text};
    put_status_json(sink, is_repo, branch, porcelain);
    return text;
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
