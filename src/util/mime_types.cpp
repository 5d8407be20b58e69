/*
 * Finds a content type by cutting the last name out of a path, lowering its extension and
 * searching a small constant table in order, with one general type as the fallback.
 */
#include "util/mime_types.hpp"

#include "util/text.hpp"

#include <string>

namespace velsor {
namespace {

struct Entry {
    std::string_view extension, type;
};

constexpr Entry kTypes[] = {
    {"html", "text/html"},         {"css", "text/css"},          {"js", "text/javascript"},
    {"mjs", "text/javascript"},    {"json", "application/json"}, {"map", "application/json"},
    {"wasm", "application/wasm"},  {"txt", "text/plain"},        {"md", "text/plain"},
    {"png", "image/png"},          {"jpg", "image/jpeg"},        {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},          {"svg", "image/svg+xml"},     {"webp", "image/webp"},
    {"bmp", "image/bmp"},          {"ico", "image/x-icon"},      {"pdf", "application/pdf"},
    {"mp4", "video/mp4"},          {"webm", "video/webm"},       {"mp3", "audio/mpeg"},
    {"wav", "audio/wav"},          {"woff2", "font/woff2"},      {"woff", "font/woff"},
    {"ttf", "font/ttf"},
};

}  // namespace

std::string_view mime_type_for_path(std::string_view path) {
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is taken
    // as the name.
    std::string_view name = path.substr(path.find_last_of('/') + 1);
    // The last dot counts: "a.tar.gz" looks up "gz", which is not in the table and so gets the
    // general type.
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return "application/octet-stream";
    const std::string extension = text::ascii_lower(name.substr(dot + 1));
    for (const auto& entry : kTypes)
        if (entry.extension == extension) return entry.type;
    return "application/octet-stream";
}

}  // namespace velsor
