/*
 * Turns path text into a canonical path and refuses it unless that path lies in the workspace. The
 * text is split into components and "." and ".." are resolved on the text alone; only then is the
 * file system asked, so the containment test sees the path with its links followed. names_link
 * joins paths with the same helper. workspace_relative cuts by length and tests no prefix, so it
 * needs a path already accepted for the same workspace.
 */
#include "ai/tools/workspace_path.hpp"

#include "fs/path_guard.hpp"

#include <fmt/format.h>

#include <sys/stat.h>

#include <vector>

namespace velsor::ai::tools {
namespace {

// Empty components vanish, so "a//b/" gives a and b, and "/" gives none.
std::vector<std::string> components_of(std::string_view text) {
    std::vector<std::string> parts;
    std::string current;
    for (char c : text) {
        if (c == '/' || c == '\\') {
            if (!current.empty()) parts.push_back(std::move(current));
            // A moved-from string holds an unspecified value, so it is emptied before it is used
            // again.
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) parts.push_back(std::move(current));
    return parts;
}

// "." dropped, ".." removes the component before it but never climbs past the root.
std::vector<std::string> normalized(std::vector<std::string> parts) {
    std::vector<std::string> out;
    for (auto& part : parts) {
        if (part == ".") continue;
        if (part == "..") {
            if (!out.empty()) out.pop_back();
            continue;
        }
        out.push_back(std::move(part));
    }
    return out;
}

// Joins the first `count` parts, which must not exceed parts.size(); none gives "/".
std::string joined(const std::vector<std::string>& parts, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) text += "/" + parts[i];
    return text.empty() ? "/" : text;
}

// lstat looks at the link itself, not its target. A path that cannot be examined counts as no
// link.
bool is_link(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The separator after the prefix matters: for workspace "/w/app", "/w/app2/x" has the same first 6
// characters but '2' at index 6, so it is outside.
bool is_inside(const std::string& candidate, const std::string& workspace) {
    if (workspace == "/") return true;
    return candidate == workspace ||
           (candidate.size() > workspace.size() && candidate.compare(0, workspace.size(), workspace) == 0 &&
            candidate[workspace.size()] == '/');
}

std::string child_of(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

std::vector<std::string> joined_components(std::string_view path, const std::string& workspace) {
    std::vector<std::string> parts;
    const bool absolute = !path.empty() && (path.front() == '/' || path.front() == '\\');
    // An absolute path starts at the root and is not placed below the workspace. Either kind can
    // name a place outside ("../x" in "/w/app" gives "/w/x"), which the caller must test.
    if (!absolute) parts = components_of(workspace);
    for (auto& part : components_of(path)) parts.push_back(std::move(part));
    return normalized(std::move(parts));
}

}  // namespace

bool names_link(std::string_view path, std::string_view workspace) {
    auto parts = joined_components(path, std::string(workspace));
    return !parts.empty() && is_link(joined(parts, parts.size()));
}

std::string link_note(std::string_view path, std::string_view workspace) {
    if (!names_link(path, workspace)) return {};
    return fmt::format(" ('{}' is a link: its target was written, the link kept)", path);
}

bool names_folder(std::string_view path) { return path.ends_with('/') || path.ends_with('\\'); }

std::string access_denied(std::string_view path_as_sent) {
    return fmt::format("Access denied: path '{}' is outside the current workspace.", path_as_sent);
}

std::optional<std::string> resolve_workspace_path(std::string_view path, std::string_view workspace,
                                                  MissingFolders missing) {
    if (workspace.empty() || fs::has_nul(path) || fs::has_nul(workspace)) return std::nullopt;
    auto canonical_workspace = fs::canonicalize(std::string(workspace));
    if (!canonical_workspace) return std::nullopt;
    const std::string w = fs::path_text(*canonical_workspace);

    const std::vector<std::string> parts = joined_components(path, w);
    const std::string candidate = joined(parts, parts.size());

    std::string resolved;
    if (auto canonical = fs::canonicalize(candidate)) {
        resolved = fs::path_text(*canonical);
    } else {
        // The root has no parent to fall back on, and parts.size() - 1 below would wrap around for
        // an empty list.
        if (parts.empty() || is_link(candidate)) return std::nullopt;
        // The deepest existing folder, then plain names below it.
        size_t existing = parts.size() - 1;
        // Refuse tries the direct parent alone; Allow may climb to the root. With only "/w"
        // existing, "/w/a/b/c.txt" tries "/w/a/b", "/w/a", then "/w", and a, b and c.txt are
        // appended to that.
        const size_t lowest = missing == MissingFolders::Allow ? 0 : existing;
        std::optional<std::filesystem::path> base;
        while (true) {
            const std::string prefix = joined(parts, existing);
            base = fs::canonicalize(prefix);
            if (base || existing == lowest) break;
            // A link standing for a missing folder would be followed when the folders are made.
            if (is_link(prefix)) return std::nullopt;
            --existing;
        }
        if (!base) return std::nullopt;
        resolved = fs::path_text(*base);
        for (size_t i = existing; i < parts.size(); ++i) resolved = child_of(resolved, parts[i]);
    }
    // Tested last, on the resolved text, so a link within the workspace that leads out of it is
    // refused.
    if (!is_inside(resolved, w)) return std::nullopt;
    return resolved;
}

std::string workspace_relative(std::string_view accepted, std::string_view workspace) {
    auto canonical_workspace = fs::canonicalize(std::string(workspace));
    const std::string w = canonical_workspace ? fs::path_text(*canonical_workspace) : std::string(workspace);
    if (accepted.size() <= w.size()) return {};
    // The root already ends in its separator, so one character is skipped; otherwise the separator
    // goes too: "/w/app/src/x" below "/w/app" is cut at 7, giving "src/x".
    return std::string(accepted.substr(w.size() == 1 ? 1 : w.size() + 1));
}

}  // namespace velsor::ai::tools
