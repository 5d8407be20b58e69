#include "fs/path_guard.hpp"

#include "fs/fs_commands.hpp"
#include "util/utf8.hpp"

#include <sys/stat.h>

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

}  // namespace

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
