#include "fs/path_guard.hpp"

#include "fs/fs_commands.hpp"
#include "fs/repository_hooks.hpp"
#include "util/dir_entries.hpp"
#include "util/home_folder.hpp"
#include "util/unique_fd.hpp"
#include "util/utf8.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace velsor::fs {
namespace {

struct SplitPath {
    bool absolute = false;
    std::vector<std::string_view> components;
};

SplitPath split(std::string_view text) {
    SplitPath out;
    out.absolute = !text.empty() && text.front() == '/';
    size_t i = 0;
    while (i < text.size()) {
        size_t end = text.find('/', i);
        if (end == std::string_view::npos) end = text.size();
        std::string_view part = text.substr(i, end - i);
        // A leading "." means "here" and stays; inner ones say nothing.
        if (!part.empty() && !(part == "." && (out.absolute || !out.components.empty())))
            out.components.push_back(part);
        i = end + 1;
    }
    return out;
}

std::filesystem::path join_name(const std::filesystem::path& parent, const std::string& name) {
    std::string text = parent.native();
    if (text.empty() || text.back() != '/') text += '/';
    text += name;
    return text;
}

bool exists_following_links(const std::filesystem::path& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

Result<std::filesystem::path> resolve_parent_and_name(const std::string& text) {
    auto parent = parent_of(text);
    if (!parent) return fail("Invalid path");
    auto canonical_parent = canonicalize(*parent);
    if (!canonical_parent) return fail("Cannot access parent directory");
    auto name = final_name_of(text);
    if (!name) return fail("Invalid filename");
    return join_name(*canonical_parent, *name);
}

}  // namespace

std::string settled_path_text(const std::filesystem::path& named) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(named, error).lexically_normal();
    if (error) return {};
    std::filesystem::path existing = absolute, rest;
    while (!existing.empty()) {
        if (auto real = canonicalize(existing)) {
            std::filesystem::path whole = *real / rest;
            std::string text = path_text(whole.lexically_normal());
            while (text.size() > 1 && text.back() == '/') text.pop_back();
            return text;
        }
        if (existing == existing.root_path()) break;
        rest = existing.filename() / rest;
        existing = existing.parent_path();
    }
    return path_text(absolute);
}

bool configures_git(std::string_view path, std::string_view content) {
    const std::string name = std::filesystem::path(std::string(path)).filename().native();
    return (name == "config" || name == "config.worktree") && reads_as_git_configuration(content);
}

namespace {

bool within(std::string_view path, std::string_view folder) {
    if (folder == "/") return path.starts_with('/');
    return path.starts_with(folder) && (path.size() == folder.size() || path[folder.size()] == '/');
}

bool within_any(std::string_view path, const std::vector<std::string>& folders) {
    return std::any_of(folders.begin(), folders.end(), [&](const std::string& f) { return within(path, f); });
}

bool among(const std::vector<std::string>& list, std::string_view item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// Where the links in a hooks folder lead: the hooks git runs (the usual
// installer links .git/hooks/pre-commit to a script of the work tree).
std::vector<std::string> link_targets(const std::vector<std::string>& folders) {
    std::vector<std::string> targets;
    for (const std::string& folder : folders) {
        size_t budget = 512;
        for_each_dir_entry(folder, [&](int, std::string_view name, const struct stat& st) {
            if (budget == 0 || !S_ISLNK(st.st_mode)) return;
            --budget;
            if (auto target = canonicalize(std::filesystem::path(folder) / name)) targets.push_back(path_text(*target));
        });
    }
    return targets;
}

bool linked_from(std::string_view path, const std::vector<std::string>& folders) {
    const std::vector<std::string> targets = link_targets(folders);
    return among(targets, path);
}

}  // namespace

ToolBoundary ToolBoundary::current() {
    ToolBoundary boundary;
    boundary.m_table = PlaceTable::current();
    if (const auto home = home_folder()) {
        boundary.m_home = path_text(*home);
        boundary.m_settled_home = settled_path_text(*home);
    }
    return boundary;
}

const std::vector<std::string>& ToolBoundary::git_folder_markers() { return fs::git_folder_markers(); }

bool ToolBoundary::holds_state(std::string_view path) const {
    const Judgment judged = m_table.judge(path, Access::Read);
    return judged.kind == PlaceKind::ProgramState || judged.kind == PlaceKind::OwnProcess;
}

bool ToolBoundary::runs_later(std::string_view path) const {
    const Judgment judged = m_table.judge_kind(path, Access::Write, PlaceKind::RunsLater);
    if (judged.verdict != Verdict::Open) return true;
    const std::filesystem::path named{std::string(path)};
    if (in_git_folder_to_be(named)) return true;
    const RepositoryPlaces around = repository_places(named.parent_path(), m_table.global_hook_paths(), m_home);
    return among(around.files, path) || within_any(path, around.folders) || linked_from(path, around.folders);
}

PlaceTable ToolBoundary::table_around(std::string_view workspace) const {
    PlaceTable table = m_table;
    if (workspace.empty()) return table;
    const RepositoryPlaces repositories =
        repository_places_around(std::string(workspace), m_table.global_hook_paths(), m_home);
    for (const auto& file : repositories.files)
        table.add({Shape::File, file, "", Verdict::Open, Verdict::Ask, PlaceKind::RunsLater});
    for (const auto& folder : repositories.folders)
        table.add({Shape::Folder, folder, "", Verdict::Open, Verdict::Ask, PlaceKind::RunsLater});
    for (auto& target : link_targets(repositories.folders))
        table.add({Shape::File, std::move(target), "", Verdict::Open, Verdict::Ask, PlaceKind::RunsLater});
    return table;
}

Judgment ToolBoundary::judge(const std::vector<std::string>& names, bool writing) const {
    Judgment judged = m_table.judge(names, writing ? Access::Write : Access::Read);
    if (!writing || judged.verdict != Verdict::Open) return judged;
    for (const std::string& name : names)
        if (runs_later(name)) return {Verdict::Ask, PlaceKind::RunsLater, name};
    return judged;
}

ToolReach ToolBoundary::reach(std::string_view path, bool writing) const {
    if (holds_state(path)) return ToolReach::Refuse;
    if (writing && runs_later(path)) return ToolReach::Ask;
    return ToolReach::Open;
}

ToolReach ToolBoundary::reach_in(std::string_view path, std::string_view workspace, bool writing) const {
    const ToolReach near = reach(path, writing);
    if (near != ToolReach::Open || !writing || !within(path, workspace)) return near;
    // What the repositories in and below the workspace make run later, wherever it lies.
    const RepositoryPlaces around =
        repository_places_around(std::string(workspace), m_table.global_hook_paths(), m_home);
    if (among(around.files, path) || within_any(path, around.folders) || linked_from(path, around.folders))
        return ToolReach::Ask;
    return ToolReach::Open;
}

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

std::string path_text(const std::filesystem::path& path) { return utf8::lossy(path.native()); }

std::optional<std::filesystem::path> canonicalize(const std::filesystem::path& path) {
    if (path.empty() || has_nul(path.native())) return std::nullopt;
    char buffer[PATH_MAX];
    if (!::realpath(path.c_str(), buffer)) return std::nullopt;
    return std::filesystem::path(buffer);
}

std::optional<std::string> parent_of(std::string_view text) {
    SplitPath parts = split(text);
    if (parts.components.empty()) return std::nullopt;
    if (parts.components.size() == 1 && parts.components.front() == "." && !parts.absolute) return std::nullopt;
    std::string out = parts.absolute ? "/" : "";
    for (size_t i = 0; i + 1 < parts.components.size(); ++i) {
        if (i > 0) out += '/';
        out += parts.components[i];
    }
    return out;
}

std::optional<std::string> final_name_of(std::string_view text) {
    SplitPath parts = split(text);
    if (parts.components.empty()) return std::nullopt;
    std::string_view last = parts.components.back();
    if (last == "." || last == "..") return std::nullopt;
    return std::string(last);
}

Result<std::filesystem::path> resolve_user_path(const std::string& text) {
    if (has_nul(text)) return fail(kNulPathError);
    std::filesystem::path result;
    if (exists_following_links(text)) {
        auto canonical = canonicalize(text);
        if (!canonical) return fail("Cannot access path");
        result = std::move(*canonical);
    } else {
        result = VELSOR_TRY(resolve_parent_and_name(text));
    }
    if (is_sensitive_path(result) || goes_by_sensitive_name(text)) return fail("Permission denied");
    return result;
}

Result<std::filesystem::path> resolve_new_path(const std::string& text) {
    if (has_nul(text)) return fail(kNulPathError);
    auto result = VELSOR_TRY(resolve_parent_and_name(text));
    if (is_sensitive_path(result) || goes_by_sensitive_name(text)) return fail("Permission denied");
    return result;
}

std::optional<std::filesystem::path> resolve_existing_entry(const std::string& text) {
    if (has_nul(text)) return std::nullopt;
    auto name = final_name_of(text);
    auto parent = parent_of(text);
    if (!name || !parent) return canonicalize(text);
    auto canonical_parent = canonicalize(*parent);
    if (!canonical_parent) return std::nullopt;
    std::filesystem::path entry = join_name(*canonical_parent, *name);
    struct stat st;
    if (::lstat(entry.c_str(), &st) != 0) return std::nullopt;
    return entry;
}

bool entry_moves_guarded_paths(const std::filesystem::path& entry, const std::filesystem::path& destination) {
    struct stat st;
    if (::lstat(entry.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return false;  // a file holds nothing below it
    return is_fragment_ancestor(entry) || (!destination.empty() && is_fragment_ancestor(destination));
}

bool entry_is_sensitive(const std::filesystem::path& entry) {
    if (is_sensitive_path(entry) || goes_by_sensitive_name(entry)) return true;
    struct stat st;
    if (::lstat(entry.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        auto target = canonicalize(entry);
        if (target && is_sensitive_path(*target)) return true;
    }
    return false;
}

}  // namespace velsor::fs
