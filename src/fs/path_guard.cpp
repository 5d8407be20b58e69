#include "fs/path_guard.hpp"

#include "fs/fs_commands.hpp"
#include "util/data_dir.hpp"
#include "util/home_folder.hpp"
#include "util/utf8.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <vector>

namespace velsor::fs {
namespace {

// Plain substrings on purpose: no component boundaries and no case folding, so
// ".sshkeys" and "/etc/passwd.bak" are refused too. It errs on the safe side.
constexpr std::array<std::string_view, 30> kSensitiveFragments = {
    "/.ssh", "/.gnupg", "/.aws", "/.kube", "/.docker", "/.config/gcloud", "/.azure", "/etc/shadow",
    "/etc/passwd", "/.bash_history", "/.zsh_history", "/.node_repl_history", "/.npmrc", "/.pypirc",
    "/.config/gh", "/.config/hub",
    "\\.ssh", "\\.gnupg", "\\.aws", "\\.kube", "\\.docker", "\\.config\\gcloud", "\\.azure",
    "\\AppData\\Roaming\\gnupg", "\\.bash_history", "\\.npmrc", "\\.pypirc", "\\.node_repl_history",
    "\\.config\\gh", "\\.config\\hub",
};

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

// The path made absolute with the links of its deepest existing folder
// resolved and the rest appended: where the folder is or would be made.
std::string settled(const std::filesystem::path& named) {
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

void add_place(std::vector<std::string>& places, const std::filesystem::path& named) {
    if (named.empty()) return;
    std::error_code error;
    std::string plain = path_text(std::filesystem::absolute(named, error).lexically_normal());
    while (plain.size() > 1 && plain.back() == '/') plain.pop_back();
    for (std::string text : {plain, settled(named)}) {
        if (text.empty() || error) continue;
        if (std::find(places.begin(), places.end(), text) == places.end()) places.push_back(std::move(text));
    }
}

bool within(std::string_view path, std::string_view folder) {
    if (folder == "/") return true;
    return path.starts_with(folder) && (path.size() == folder.size() || path[folder.size()] == '/');
}

bool within_any(std::string_view path, const std::vector<std::string>& folders) {
    return std::any_of(folders.begin(), folders.end(), [&](const std::string& f) { return within(path, f); });
}

constexpr std::string_view kStartUpFiles[] = {
    ".profile", ".bashrc",  ".bash_profile", ".bash_login", ".bash_logout", ".zshrc",      ".zshenv",  ".zprofile",
    ".zlogin",  ".zlogout", ".kshrc",        ".mkshrc",     ".xprofile",    ".xsessionrc", ".xinitrc", ".xsession",
};

// Below the configuration folder.
constexpr std::string_view kStartUpFolders[] = {"autostart", "fish", "systemd/user"};

}  // namespace

ToolBoundary ToolBoundary::current() {
    ToolBoundary boundary;
    add_place(boundary.m_state_folders, data_dir() / "velsor");
    const std::filesystem::path config = config_dir();
    if (!config.empty()) add_place(boundary.m_state_folders, config / "velsor");
    const auto home = home_folder();
    if (home) {
        for (std::string_view name : kStartUpFiles) add_place(boundary.m_start_up_files, *home / name);
    }
    for (std::string_view folder : kStartUpFolders) {
        if (!config.empty()) add_place(boundary.m_start_up_folders, config / folder);
        // A program that ignores XDG_CONFIG_HOME still reads the usual place.
        if (home) add_place(boundary.m_start_up_folders, *home / ".config" / folder);
    }
    return boundary;
}

const std::vector<std::string>& ToolBoundary::repository_parts_run_later() {
    static const std::vector<std::string> parts = {"hooks", "config"};
    return parts;
}

bool ToolBoundary::holds_state(std::string_view path) const { return within_any(path, m_state_folders); }

bool ToolBoundary::runs_later(std::string_view path) const {
    if (std::find(m_start_up_files.begin(), m_start_up_files.end(), path) != m_start_up_files.end()) return true;
    if (within_any(path, m_start_up_folders)) return true;
    for (size_t at = path.find("/.git/"); at != std::string_view::npos; at = path.find("/.git/", at + 1)) {
        const std::string_view after = path.substr(at + 6);
        for (const std::string& part : repository_parts_run_later())
            if (after.starts_with(part) && (after.size() == part.size() || after[part.size()] == '/')) return true;
    }
    return false;
}

ToolReach ToolBoundary::reach(std::string_view path, bool writing) const {
    if (holds_state(path)) return ToolReach::Refuse;
    if (writing && runs_later(path)) return ToolReach::Ask;
    return ToolReach::Open;
}

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

std::string path_text(const std::filesystem::path& path) { return utf8::lossy(path.native()); }

bool is_sensitive_path(const std::filesystem::path& path) {
    const std::string text = path_text(path);
    for (std::string_view fragment : kSensitiveFragments)
        if (text.find(fragment) != std::string::npos) return true;
    return false;
}

bool is_fragment_ancestor(const std::filesystem::path& path) {
    const std::string text = path_text(path);
    for (std::string_view fragment : kSensitiveFragments) {
        // Each leading part that ends where a later component of the fragment
        // begins: "/.config" of "/.config/gh", "\AppData\Roaming" of the gnupg one.
        for (size_t cut = fragment.find_first_of("/\\", 1); cut != std::string_view::npos;
             cut = fragment.find_first_of("/\\", cut + 1))
            if (text.ends_with(fragment.substr(0, cut))) return true;
    }
    return false;
}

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
    if (is_sensitive_path(result)) return fail("Permission denied");
    return result;
}

Result<std::filesystem::path> resolve_new_path(const std::string& text) {
    if (has_nul(text)) return fail(kNulPathError);
    auto result = VELSOR_TRY(resolve_parent_and_name(text));
    if (is_sensitive_path(result)) return fail("Permission denied");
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
    if (is_sensitive_path(entry)) return true;
    struct stat st;
    if (::lstat(entry.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        auto target = canonicalize(entry);
        if (target && is_sensitive_path(*target)) return true;
    }
    return false;
}

}  // namespace velsor::fs
