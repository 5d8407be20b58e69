#include "fs/repository_hooks.hpp"

#include "fs/path_guard.hpp"
#include "util/dir_entries.hpp"
#include "util/file_reader.hpp"
#include "util/text.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <functional>

namespace velsor::fs {
namespace {

constexpr size_t kConfigLimit = 1 << 20;  // a configuration is a few kilobytes; more is not read
constexpr int kIncludeDepth = 10;         // as deep as git itself follows includes
constexpr int kSearchDepth = 4;           // how deep below a folder repositories are looked for
constexpr size_t kSearchEntries = 20'000; // and among how many entries at most

// One variable of a git configuration: "section", "subsection" (as written,
// empty when none), the lower-cased name and its value after quote removal.
struct Entry {
    std::string section, subsection, name, value;
};

// The configuration syntax as git reads it: sections "[core]", "[a "b"]" and
// "[a.b]", "name = value" with quotes, escapes, comments and continued lines.
// A line it cannot read is skipped, as reading stops at git's first error
// anyway and what follows is then not git's either.
void each_entry(std::string_view text, const std::function<void(const Entry&)>& visit) {
    std::string section, subsection;
    size_t i = 0;
    auto skip_line = [&] {
        while (i < text.size() && text[i] != '\n') ++i;
    };
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (i < text.size()) {
        while (i < text.size() && (blank(text[i]) || text[i] == '\n')) ++i;
        if (i >= text.size()) break;
        const char c = text[i];
        if (c == '#' || c == ';') {
            skip_line();
            continue;
        }
        if (c == '[') {
            const size_t close = text.find(']', i);
            if (close == std::string_view::npos) break;
            std::string_view header = text.substr(i + 1, close - i - 1);
            subsection.clear();
            if (const size_t quote = header.find('"'); quote != std::string_view::npos) {
                const size_t end = header.rfind('"');
                if (end > quote) subsection = std::string(header.substr(quote + 1, end - quote - 1));
                header = header.substr(0, quote);
            } else if (const size_t dot = header.find('.'); dot != std::string_view::npos) {
                subsection = std::string(header.substr(dot + 1));
                header = header.substr(0, dot);
            }
            while (!header.empty() && blank(header.back())) header.remove_suffix(1);
            section = text::ascii_lower(header);
            i = close + 1;
            continue;  // a variable may follow on the same line
        }
        Entry entry{section, subsection, {}, {}};
        while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '-'))
            entry.name += text::ascii_lower(text[i++]);
        while (i < text.size() && blank(text[i])) ++i;
        if (entry.name.empty() || (i < text.size() && text[i] != '=' && text[i] != '\n')) {
            skip_line();
            continue;
        }
        if (i < text.size() && text[i] == '=') {
            ++i;
            while (i < text.size() && blank(text[i])) ++i;
            bool quoted = false;
            size_t kept = 0;  // the value's length up to its last quoted or non-blank character
            for (; i < text.size(); ++i) {
                const char v = text[i];
                if (v == '\n' && !quoted) break;
                if (!quoted && (v == '#' || v == ';')) {
                    skip_line();
                    break;
                }
                if (v == '"') {
                    quoted = !quoted;
                    kept = entry.value.size();
                    continue;
                }
                if (v == '\\' && i + 1 < text.size()) {
                    const char next = text[++i];
                    if (next == '\n') continue;
                    entry.value += next == 'n' ? '\n' : next == 't' ? '\t' : next == 'b' ? '\b' : next;
                    kept = entry.value.size();
                    continue;
                }
                entry.value += v;
                if (quoted || !blank(v)) kept = entry.value.size();
            }
            entry.value.resize(kept);
        }
        visit(entry);
    }
}

std::filesystem::path expanded(const std::string& value, const std::filesystem::path& base,
                               const std::filesystem::path& home) {
    if (value.starts_with("~/")) return home.empty() ? std::filesystem::path() : home / value.substr(2);
    if (value.starts_with("~")) return {};  // another user's home: not this user's to guard
    std::filesystem::path path(value);
    return path.is_absolute() ? path : base / path;
}

void collect_hook_paths(const std::filesystem::path& file, const std::filesystem::path& home, int depth,
                        std::vector<std::string>& out) {
    if (depth > kIncludeDepth) return;
    auto text = read_whole_file(file, kConfigLimit);
    if (!text) return;
    std::vector<std::filesystem::path> includes;
    each_entry(*text, [&](const Entry& e) {
        if (e.section == "core" && e.subsection.empty() && e.name == "hookspath" && !e.value.empty()) {
            out.push_back(e.value);
        } else if ((e.section == "include" || e.section == "includeif") && e.name == "path" && !e.value.empty()) {
            if (auto included = expanded(e.value, file.parent_path(), home); !included.empty())
                includes.push_back(std::move(included));
        }
    });
    for (const auto& included : includes) collect_hook_paths(included, home, depth + 1, out);
}

bool is_kind(const std::filesystem::path& path, mode_t kind) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == kind;
}

bool is_git_folder(const std::filesystem::path& folder) {
    return is_kind(folder / "HEAD", S_IFREG) && is_kind(folder / "objects", S_IFDIR) &&
           is_kind(folder / "refs", S_IFDIR);
}

// The git folder that a ".git" file names ("gitdir: ../.git/worktrees/x").
std::filesystem::path linked_git_folder(const std::filesystem::path& dot_git) {
    auto text = read_whole_file(dot_git, 4096);
    if (!text || !text->starts_with("gitdir:")) return {};
    std::string_view named = std::string_view(*text).substr(7);
    while (!named.empty() && (named.front() == ' ' || named.front() == '\t')) named.remove_prefix(1);
    while (!named.empty() && (named.back() == '\n' || named.back() == '\r' || named.back() == ' '))
        named.remove_suffix(1);
    if (named.empty()) return {};
    std::filesystem::path path{std::string(named)};
    return path.is_absolute() ? path : dot_git.parent_path() / path;
}

void add_text(std::vector<std::string>& texts, const std::filesystem::path& path) {
    if (path.empty()) return;
    std::string text = path_text(path.lexically_normal());
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    // Where the entry really is, when a link leads there.
    auto real = canonicalize(path);
    for (std::string each : {text, real ? path_text(*real) : text})
        if (std::find(texts.begin(), texts.end(), each) == texts.end()) texts.push_back(std::move(each));
}

}  // namespace

std::vector<std::string> configured_hook_paths(const std::filesystem::path& config_file,
                                               const std::filesystem::path& home) {
    std::vector<std::string> out;
    collect_hook_paths(config_file, home, 0, out);
    return out;
}

RepositoryPlaces repository_places(const std::filesystem::path& start,
                                   const std::vector<std::string>& global_hook_paths,
                                   const std::filesystem::path& home) {
    RepositoryPlaces places;
    std::filesystem::path folder = start.lexically_normal();
    while (folder.has_relative_path() && folder.native().back() == '/') folder = folder.parent_path();
    while (!folder.empty()) {
        std::filesystem::path git_folder, work_tree = folder;
        const std::filesystem::path dot_git = folder / ".git";
        if (is_kind(dot_git, S_IFDIR)) git_folder = dot_git;
        else if (is_kind(dot_git, S_IFREG)) git_folder = linked_git_folder(dot_git);
        if (git_folder.empty() && is_git_folder(folder)) git_folder = folder;
        if (!git_folder.empty()) {
            // A linked work tree shares the hooks and the configuration of its main repository.
            std::filesystem::path common = git_folder;
            if (auto named = read_whole_file(git_folder / "commondir", 4096)) {
                std::string text = *named;
                while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
                if (!text.empty()) common = text.starts_with('/') ? std::filesystem::path(text) : git_folder / text;
            }
            for (const auto& g : {git_folder, common}) {
                add_text(places.files, g / "config");
                add_text(places.files, g / "config.worktree");
                add_text(places.folders, g / "hooks");
            }
            std::vector<std::string> named = configured_hook_paths(common / "config", home);
            for (auto& value : configured_hook_paths(git_folder / "config.worktree", home)) named.push_back(value);
            named.insert(named.end(), global_hook_paths.begin(), global_hook_paths.end());
            for (const std::string& value : named) add_text(places.folders, expanded(value, work_tree, home));
        }
        if (folder == folder.root_path()) break;
        folder = folder.parent_path();
    }
    return places;
}

namespace {

void merge(std::vector<std::string>& into, std::vector<std::string>&& from) {
    for (auto& text : from)
        if (std::find(into.begin(), into.end(), text) == into.end()) into.push_back(std::move(text));
}

// Folders below `folder` that hold a ".git"; dependency and build folders are not gone into.
void find_work_trees(const std::filesystem::path& folder, int depth, size_t& seen,
                     std::vector<std::filesystem::path>& found) {
    if (depth > kSearchDepth) return;
    std::vector<std::filesystem::path> below;
    for_each_dir_entry(folder, [&](int, std::string_view name, const struct stat& st) {
        if (++seen > kSearchEntries) return;
        if (name == ".git") found.push_back(folder);
        else if (S_ISDIR(st.st_mode) && !name.starts_with('.') && name != "node_modules")
            below.push_back(folder / name);
    });
    for (const auto& sub : below) find_work_trees(sub, depth + 1, seen, found);
}

}  // namespace

RepositoryPlaces repository_places_around(const std::filesystem::path& folder,
                                          const std::vector<std::string>& global_hook_paths,
                                          const std::filesystem::path& home) {
    RepositoryPlaces places = repository_places(folder, global_hook_paths, home);
    std::vector<std::filesystem::path> work_trees;
    size_t seen = 0;
    find_work_trees(folder, 0, seen, work_trees);
    for (const auto& tree : work_trees)
        if (tree != folder) {
            RepositoryPlaces inner = repository_places(tree, global_hook_paths, home);
            merge(places.files, std::move(inner.files));
            merge(places.folders, std::move(inner.folders));
        }
    return places;
}

}  // namespace velsor::fs
