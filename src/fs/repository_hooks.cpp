/*
 * Finds the configuration files and hook folders that apply to a path by reading repository files
 * directly. repository_places() climbs from a folder to the root, works out each repository's git
 * folder and shared folder, and reads their configurations through read_configuration(), where
 * collect() runs each_entry() over a file and then follows its includes. Results gather in
 * RepositoryPlaces as texts without duplicates, in the order they were first met. Two checks stand
 * apart: in_git_folder_to_be() judges a path by names, and reads_as_git_configuration() runs the
 * same parser over a text. No file content is kept between calls, so an answer describes the disk
 * at that moment.
 */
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
// anyway and what follows is then not git's either; false when there was one.
bool each_entry(std::string_view text, const std::function<void(const Entry&)>& visit) {
    std::string section, subsection;
    // Goes false at the first bad line and stays so, while later lines are still visited.
    // collect() ignores the result and takes whatever could be read; reads_as_git_configuration()
    // depends on it.
    bool readable = true;
    size_t i = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;  // git passes over a byte order mark
    auto skip_line = [&] {
        while (i < text.size() && text[i] != '\n') ++i;
    };
    // The carriage return counts as blank, so files with CRLF line ends parse like the others.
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
            // Without a closing bracket the parse ends here; entries visited before it have
            // already reached the caller.
            if (close == std::string_view::npos) return false;
            std::string_view header = text.substr(i + 1, close - i - 1);
            // Cleared for each header, or "[core]" after "[remote "x"]" would keep "x" and its
            // hookspath would be passed over in collect().
            subsection.clear();
            // For [a "b"] the header text is a "b": the subsection becomes b, and cutting at the
            // quote leaves "a ", whose blank is trimmed below. Only the section is lower-cased.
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
            readable = readable && !section.empty();
            i = close + 1;
            continue;  // a variable may follow on the same line
        }
        Entry entry{section, subsection, {}, {}};
        while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '-'))
            entry.name += text::ascii_lower(text[i++]);
        while (i < text.size() && blank(text[i])) ++i;
        // After a name only "=", a line end or the end of the text may follow. Skipping the line
        // also moves i forward, without which an unexpected character would hold the loop in
        // place.
        if (entry.name.empty() || (i < text.size() && text[i] != '=' && text[i] != '\n')) {
            readable = false;
            skip_line();
            continue;
        }
        readable = readable && !section.empty();  // git knows no variable outside a section
        if (i < text.size() && text[i] == '=') {
            ++i;
            while (i < text.size() && blank(text[i])) ++i;
            bool quoted = false;
            // In "a b  # note" the value has grown to "a b  " when the "#" comes, but kept stands
            // at 3 from the "b", so the resize below leaves "a b". Blanks inside the value survive
            // and trailing ones go.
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
                    // A quote also fixes the blanks before it: a "" gives "a " with its blank, as
                    // kept moves from 1 to 2.
                    kept = entry.value.size();
                    continue;
                }
                if (v == '\\' && i + 1 < text.size()) {
                    const char next = text[++i];
                    // A backslash before a line end joins the next line to the value and adds no
                    // character. A backslash that ends the whole text fails the test above and is
                    // kept as written.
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
        // A name without "=" arrives here with an empty value. It counts as a variable for
        // reads_as_git_configuration(), while collect() passes over empty values.
        visit(entry);
    }
    return readable;
}

// Turns a path value into a path; an empty result means there is nothing to follow, and the
// callers drop it. With base /r, "hooks" becomes /r/hooks and "/h" stays /h.
std::filesystem::path expanded(const std::string& value, const std::filesystem::path& base,
                               const std::filesystem::path& home) {
    // Both characters of "~/" are cut, since joining a path that begins with "/" would replace
    // home instead of extending it.
    if (value.starts_with("~/")) return home.empty() ? std::filesystem::path() : home / value.substr(2);
    if (value.starts_with("~")) return {};  // another user's home: not this user's to guard
    std::filesystem::path path(value);
    return path.is_absolute() ? path : base / path;
}

void collect(const std::filesystem::path& file, const std::filesystem::path& home, int depth,
             ConfigurationReach& out) {
    // The first file has depth 0, so files down to depth 10 are read. One at depth 11 is still
    // listed in out.included, because its includer records it before the call that stops here.
    if (depth > kIncludeDepth) return;
    auto text = read_whole_file(file, kConfigLimit);
    if (!text) return;
    // Includes are set aside until the whole file is parsed, so a file's own hook paths come
    // before those of the files it includes.
    std::vector<std::filesystem::path> includes;
    each_entry(*text, [&](const Entry& e) {
        if (e.section == "core" && e.subsection.empty() && e.name == "hookspath" && !e.value.empty()) {
            out.hook_paths.push_back(e.value);
        } else if ((e.section == "include" || e.section == "includeif") && e.name == "path" && !e.value.empty()) {
            if (auto included = expanded(e.value, file.parent_path(), home); !included.empty())
                includes.push_back(included.lexically_normal());
        }
    });
    for (const auto& included : includes) {
        // A file included twice (or by itself) is read once.
        if (std::find(out.included.begin(), out.included.end(), included) != out.included.end()) continue;
        // Recorded before it is read: this ends include cycles and also lists files that do not
        // exist yet.
        out.included.push_back(included);
        collect(included, home, depth + 1, out);
    }
}

// stat() follows links, so a link to a folder counts as a folder. A missing or unreachable entry
// is of no kind.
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
    // For /w/.git holding "gitdir: ../.git/worktrees/x" the result is /w/../.git/worktrees/x. It
    // is not normalized here; add_text() does that when the places are recorded. An empty path
    // means that the file names no folder.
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
    // expanded() gives an empty path for values it does not resolve, such as "~other/hooks"; those
    // add nothing.
    if (path.empty()) return;
    std::string text = path_text(path.lexically_normal());
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    // Where the entry really is or would be made, when a link leads there.
    for (std::string each : {text, settled_path_text(path)})
        if (!each.empty() && std::find(texts.begin(), texts.end(), each) == texts.end()) texts.push_back(std::move(each));
}

bool is_hex(std::string_view text, std::initializer_list<size_t> sizes) {
    return std::find(sizes.begin(), sizes.end(), text.size()) != sizes.end() &&
           std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// The entry `below` (its components below a folder) has the shape of git's own files there.
bool shaped_like_git(const std::vector<std::string>& below) {
    // Expects the components from the candidate folder down. Two are enough under refs, while
    // objects needs three, so a plain "objects/ab" does not match.
    if (below.size() < 2) return false;
    const std::string& top = below[0];
    const std::string& next = below[1];
    if (top == "refs") return next == "heads" || next == "tags" || next == "remotes";
    if (top != "objects") return false;
    if (below.size() < 3) return false;
    if (next == "pack") return below[2].starts_with("pack-") || below[2] == "multi-pack-index";
    if (next == "info")
        return below[2] == "alternates" || below[2] == "http-alternates" || below[2] == "packs" ||
               below[2] == "commit-graph" || below[2] == "commit-graphs";
    // Git names a loose object by its id, split after two hex digits: 2 + 38 makes the 40 digits
    // of SHA-1, 2 + 62 the 64 of SHA-256.
    return is_hex(next, {2}) && is_hex(below[2], {38, 62});
}

}  // namespace

ConfigurationReach read_configuration(const std::filesystem::path& config_file, const std::filesystem::path& home) {
    ConfigurationReach out;
    collect(config_file, home, 0, out);
    return out;
}

bool reads_as_git_configuration(std::string_view text) {
    bool sets = false;
    // The parse has to stand left of "&&", as it is what sets the flag. A text of comments alone
    // reads without error but sets nothing, so the answer is false.
    return each_entry(text, [&](const Entry&) { sets = true; }) && sets;
}

// The order matters: in_git_folder_to_be() splits the list at begin() + 3. A name added among the
// first three would push "packed-refs" into the group that must be complete.
const std::vector<std::string>& git_folder_markers() {
    // Each of the first three alone, the last two together (as Python's guard reads them too).
    static const std::vector<std::string> markers = {"HEAD", "commondir", "packed-refs", "objects", "refs"};
    return markers;
}

bool in_git_folder_to_be(const std::filesystem::path& path) {
    std::vector<std::string> parts;
    for (const auto& part : path.relative_path()) parts.push_back(part.native());
    std::filesystem::path folder = path.root_path();
    // Tries each folder on the way down. For /a/b/c these are "/" with below a, b, c, then /a with
    // b, c, then /a/b with c. The step joins parts[i] before i moves on, which keeps folder and
    // below in line.
    for (size_t i = 0; i < parts.size(); folder /= parts[i++]) {
        const std::vector<std::string> below(parts.begin() + static_cast<std::ptrdiff_t>(i), parts.end());
        const std::string& entry = below.front();
        auto holds = [&](const std::string& name) {
            struct stat st;
            // The component about to be entered counts as present even when it is not on disk: for
            // /n/refs with /n/objects existing, "refs" matches by name and "objects" by lstat(),
            // so the pair is complete. lstat() also finds links that lead nowhere.
            return entry == name || ::lstat((folder / name).c_str(), &st) == 0;
        };
        const auto& markers = git_folder_markers();
        if (std::any_of(markers.begin(), markers.begin() + 3, holds) || std::all_of(markers.begin() + 3, markers.end(), holds))
            return true;
        if (shaped_like_git(below)) return true;
    }
    return false;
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
        // Reached with an empty git_folder when there is no usable ".git" here. The folder itself
        // is then tested, and work_tree stays that same folder.
        if (git_folder.empty() && is_git_folder(folder)) git_folder = folder;
        if (!git_folder.empty()) {
            // A linked work tree shares the hooks and the configuration of its main repository.
            std::filesystem::path common = git_folder;
            // In /r/.git/worktrees/x a commondir of "../.." gives common =
            // /r/.git/worktrees/x/../.., which is /r/.git. Without the file, common stays equal to
            // git_folder and the loop below adds the same texts twice, which add_text() drops.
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
            std::vector<std::string> named;
            for (const auto& config : {common / "config", git_folder / "config.worktree"}) {
                ConfigurationReach reach = read_configuration(config, home);
                named.insert(named.end(), reach.hook_paths.begin(), reach.hook_paths.end());
                for (const auto& included : reach.included) add_text(places.files, included);
            }
            named.insert(named.end(), global_hook_paths.begin(), global_hook_paths.end());
            // Relative values are joined to the work tree and not to the file that named them,
            // unlike include paths, which collect() has already resolved against the including
            // file.
            for (const std::string& value : named) add_text(places.folders, expanded(value, work_tree, home));
        }
        // The parent of "/" is "/" again, so without this test the climb would not end.
        if (folder == folder.root_path()) break;
        folder = folder.parent_path();
    }
    return places;
}

namespace {

// Moves over only texts not yet present and keeps the order of both lists; what stays in `from` is
// not to be used afterwards.
void merge(std::vector<std::string>& into, std::vector<std::string>&& from) {
    for (auto& text : from)
        if (std::find(into.begin(), into.end(), text) == into.end()) into.push_back(std::move(text));
}

// Folders below `folder` that hold a ".git"; dependency and build folders are not gone into.
void find_work_trees(const std::filesystem::path& folder, int depth, size_t& seen,
                     std::vector<std::filesystem::path>& found) {
    // The starting folder has depth 0, so folders down to four levels below it are listed.
    if (depth > kSearchDepth) return;
    std::vector<std::filesystem::path> below;
    for_each_dir_entry(folder, [&](int, std::string_view name, const struct stat& st) {
        // One counter serves the whole walk, passed by reference through the recursion. From entry
        // 20,001 on nothing more is recorded, so a huge tree gives a partial list and no error.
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
            // Each call climbs to the root again, so the repositories above come back for every
            // tree found; merge() drops those repeats.
            RepositoryPlaces inner = repository_places(tree, global_hook_paths, home);
            merge(places.files, std::move(inner.files));
            merge(places.folders, std::move(inner.folders));
        }
    return places;
}

}  // namespace velsor::fs
