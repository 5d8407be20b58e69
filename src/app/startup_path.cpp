/*
 * Picks the one argument that names what to open at start and turns it into absolute text.
 * Arguments are tried in order and the first that passes wins; its text is returned exactly as
 * given, and the caller then hands it to absolute_startup_path. Only the folder test asks the
 * disk: a file is accepted by its name alone, so it need not exist.
 */
#include "app/startup_path.hpp"

#include "util/text_case.hpp"

#include <array>
#include <string_view>
#include <system_error>

namespace velsor {
namespace {

// Entries must be lower case, since they are compared with lowered text. The size must equal the
// number of entries: a spare slot would hold an empty view, which ends every text, and every
// non-option argument would then be accepted.
constexpr std::array<std::string_view, 58> kExtensions = {
    ".md",   ".markdown", ".mdown", ".mkd",   ".txt",  ".log",    ".csv",        ".js",   ".ts",  ".tsx",
    ".jsx",  ".py",       ".rs",    ".go",    ".json", ".yaml",   ".yml",        ".toml", ".xml", ".css",
    ".html", ".sh",       ".sql",   ".c",     ".cpp",  ".h",      ".java",       ".rb",   ".properties",
    ".ini",  ".conf",     ".cfg",   ".env",   ".kt",   ".swift",  ".dart",       ".lua",  ".r",   ".scala",
    ".groovy", ".gradle", ".vue",   ".svelte", ".less", ".scss",  ".sass",       ".png",  ".jpg", ".jpeg",
    ".gif",  ".svg",      ".webp",  ".bmp",   ".ico",  ".pdf",    ".docx",       ".xlsx", ".xls",
};

// The last component that names something: separators at the end and "."
// components are passed over, so "notes.md/" ends in "notes.md". Empty when
// the text names no file ("", "/", "..").
std::string_view last_component(std::string_view path) {
    while (!path.empty()) {
        while (!path.empty() && path.back() == '/') path.remove_suffix(1);
        auto slash = path.rfind('/');
        std::string_view component = slash == std::string_view::npos ? path : path.substr(slash + 1);
        // "docs/." is cut to "docs" and looked at again, while a bare "." has no slash and falls
        // through to the empty result.
        if (component == "." && slash != std::string_view::npos) {
            path = path.substr(0, slash);
            continue;
        }
        if (component == "." || component == "..") return {};
        return component;
    }
    return {};
}

bool has_no_or_empty_extension(std::string_view path) {
    std::string_view name = last_component(path);
    auto dot = name.rfind('.');
    // An empty component has no dot either, so ".." and "/" count as having no extension.
    if (dot == std::string_view::npos || dot == 0) return true;  // "Makefile", ".gitignore"
    return dot + 1 == name.size();                                // "notes."
}

bool ends_with_known_extension(std::string_view lowered) {
    for (auto ext : kExtensions) {
        if (lowered.ends_with(ext)) return true;
    }
    return false;
}

bool is_existing_folder(const std::string& argument, const std::filesystem::path& base) {
    if (argument.empty()) return false;
    std::error_code ec;
    std::filesystem::path p(argument);
    // The error_code form returns false for a missing or unreadable path instead of throwing.
    return std::filesystem::is_directory(p.is_absolute() ? p : base / p, ec);
}

}  // namespace

std::span<const std::string_view> startup_extensions() { return kExtensions; }

std::optional<std::string> choose_startup_path(std::span<const std::string> arguments,
                                               const std::filesystem::path& base) {
    for (const std::string& argument : arguments) {
        // "-x.md" is skipped as an option even when such a file exists; "./-x.md" gets through.
        if (!argument.empty() && argument.front() == '-') continue;
        if (is_existing_folder(argument, base)) return argument;
        if (has_no_or_empty_extension(argument)) return argument;
        if (ends_with_known_extension(unicode_lower(argument))) return argument;
    }
    return std::nullopt;
}

std::string absolute_startup_path(const std::string& chosen, const std::filesystem::path& base) {
    if (chosen.empty() || chosen.front() == '/') return chosen;
    std::string out = base.string();
    if (out.empty() || out.back() != '/') out.push_back('/');
    return out + chosen;
}

}  // namespace velsor
