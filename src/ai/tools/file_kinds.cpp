/*
 * Describes a file from its path text and byte count alone, without opening it. The lookups rest
 * on constant tables keyed by lower-case extensions without the dot, so an extension has to be
 * lowered before it is compared. The kind of a file is sought first by its whole name and then by
 * its extension, while the two yes-or-no questions take an extension the caller has already
 * lowered.
 */
#include "ai/tools/file_kinds.hpp"

#include "util/text_case.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <utility>

namespace velsor::ai::tools {
namespace {

constexpr std::array<std::string_view, 24> kBinaryExtensions = {
    "gz",  "7z",  "so",  "xls", "pdf", "doc", "ppt", "png",  "jpg",  "gif",  "bmp",  "ico",
    "svg", "zip", "tar", "rar", "exe", "dll", "xlsx", "docx", "pptx", "jpeg", "webp", "dylib",
};

// Not the same set as kBinaryExtensions: svg is absent here, so its lines are counted, while
// fonts, audio and video stand only here. The array size must match the entries, for a spare slot
// would hold an empty string and match the empty extension of a name like "notes.".
constexpr std::array<std::string_view, 32> kNoLineCount = {
    "xlsx", "xls", "pdf", "docx", "doc", "pptx", "ppt", "png", "jpg",  "jpeg", "gif",
    "bmp",  "webp", "ico", "zip", "tar", "gz",  "rar",  "7z",  "exe",  "dll",  "so",
    "dylib", "woff", "woff2", "ttf", "otf", "eot", "mp3", "mp4", "wav", "avi",
};

constexpr std::pair<std::string_view, std::string_view> kKinds[] = {
    {"rs", "Rust source"}, {"ts", "TypeScript source"}, {"tsx", "TypeScript source"},
    {"js", "JavaScript source"}, {"jsx", "JavaScript source"}, {"py", "Python source"},
    {"go", "Go source"}, {"java", "Java source"}, {"c", "C source"}, {"cc", "C++ source"},
    {"cpp", "C++ source"}, {"cxx", "C++ source"}, {"h", "C/C++ header"}, {"hpp", "C/C++ header"},
    {"rb", "Ruby source"}, {"php", "PHP source"}, {"swift", "Swift source"}, {"kt", "Kotlin source"},
    {"dart", "Dart source"}, {"vue", "Vue component"}, {"svelte", "Svelte component"},
    {"html", "HTML document"}, {"htm", "HTML document"}, {"css", "Stylesheet"}, {"scss", "Stylesheet"},
    {"sass", "Stylesheet"}, {"less", "Stylesheet"}, {"json", "JSON data"}, {"yaml", "YAML data"},
    {"yml", "YAML data"}, {"toml", "TOML config"}, {"xml", "XML document"}, {"md", "Markdown document"},
    {"markdown", "Markdown document"}, {"txt", "Plain text"}, {"sh", "Shell script"},
    {"bash", "Shell script"}, {"zsh", "Shell script"}, {"sql", "SQL script"}, {"png", "PNG image"},
    {"jpg", "JPEG image"}, {"jpeg", "JPEG image"}, {"gif", "GIF image"}, {"svg", "SVG image"},
    {"webp", "WebP image"}, {"pdf", "PDF document"}, {"doc", "Word document"}, {"docx", "Word document"},
    {"xls", "Excel spreadsheet"}, {"xlsx", "Excel spreadsheet"}, {"ppt", "PowerPoint presentation"},
    {"pptx", "PowerPoint presentation"}, {"zip", "ZIP archive"}, {"tar", "TAR archive"},
    {"gz", "Gzip archive"}, {"exe", "Windows executable"}, {"dll", "Windows library"},
    {"so", "Shared library"}, {"dylib", "macOS dynamic library"}, {"lock", "Lock file"},
    {"log", "Log file"}, {"env", "Environment config"}, {"cfg", "Configuration file"},
    {"ini", "Configuration file"}, {"conf", "Configuration file"}, {"properties", "Properties file"},
};

// Compared as written, case included, which is why both spellings of Makefile are listed. These
// names are tried before the extensions, so package.json is a Node.js manifest and not JSON data.
constexpr std::pair<std::string_view, std::string_view> kSpecialNames[] = {
    {"Makefile", "Makefile"}, {"makefile", "Makefile"}, {"Dockerfile", "Dockerfile"},
    {".gitignore", "Git ignore rules"}, {"package.json", "Node.js manifest"}, {"Cargo.toml", "Cargo manifest"},
};

template <size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

std::string_view last_component(std::string_view path) {
    // Either separator ends a folder name, and a path that ends in one gives an empty component.
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::optional<std::string> lower_extension(std::string_view path) {
    const std::string_view name = last_component(path);
    const size_t dot = name.rfind('.');
    // A dot in first place marks a hidden name, not an extension: ".env" has none, while
    // "prod.env" gives "env". "a.tar.gz" gives "gz", and "notes." gives an empty string rather
    // than none.
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return unicode_lower(name.substr(dot + 1));
}

std::string file_kind_name(std::string_view file_name) {
    const std::string_view name = last_component(file_name);
    for (auto [special, kind] : kSpecialNames)
        if (name == special) return std::string(kind);
    if (auto ext = lower_extension(name)) {
        for (auto [extension, kind] : kKinds)
            if (*ext == extension) return std::string(kind);
    }
    return "File";
}

std::string format_size(uint64_t bytes) {
    const double n = static_cast<double>(bytes);
    if (bytes < 1024) return fmt::format("{} B", bytes);
    // The unit is chosen by the exact byte count and rounding comes after, so 1048575 bytes stay
    // in this branch and print as 1024.0 KB; 1536 bytes print as 1.5 KB.
    if (bytes < 1'048'576) return fmt::format("{:.1f} KB", n / 1024.0);
    if (bytes < 1'073'741'824) return fmt::format("{:.1f} MB", n / 1'048'576.0);
    return fmt::format("{:.1f} GB", n / 1'073'741'824.0);
}

bool is_binary_extension(std::string_view lower_ext) { return listed(kBinaryExtensions, lower_ext); }

bool skips_line_count(std::string_view lower_ext) { return listed(kNoLineCount, lower_ext); }

}  // namespace velsor::ai::tools
