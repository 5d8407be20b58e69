#include "app_config/embedded_assets.hpp"

#include <brotli/decode.h>

#include <algorithm>

namespace velsor::app_config {

const EmbeddedAsset* EmbeddedAssetTable::find(std::string_view path) const {
    auto end = files + count;
    auto it = std::lower_bound(files, end, path, [](const EmbeddedAsset& a, std::string_view p) { return a.path < p; });
    return it != end && it->path == path ? it : nullptr;
}

std::optional<std::string> decompress(const EmbeddedAsset& asset) {
    std::string out(asset.size, '\0');
    size_t decoded = out.size();
    auto result = BrotliDecoderDecompress(asset.compressed.size(), reinterpret_cast<const uint8_t*>(asset.compressed.data()),
                                          &decoded, reinterpret_cast<uint8_t*>(out.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset.size) return std::nullopt;
    return out;
}

std::string_view content_type_for(std::string_view path) {
    auto dot = path.rfind('.');
    std::string_view ext = dot == std::string_view::npos ? std::string_view{} : path.substr(dot + 1);
    struct Entry { std::string_view ext, type; };
    static constexpr Entry table[] = {
        {"html", "text/html"},        {"css", "text/css"},          {"js", "text/javascript"},
        {"mjs", "text/javascript"},   {"json", "application/json"}, {"svg", "image/svg+xml"},
        {"png", "image/png"},         {"ico", "image/x-icon"},      {"woff2", "font/woff2"},
        {"woff", "font/woff"},        {"ttf", "font/ttf"},          {"wasm", "application/wasm"},
        {"txt", "text/plain"},        {"map", "application/json"},  {"bcmap", "application/octet-stream"},
    };
    for (const auto& e : table)
        if (e.ext == ext) return e.type;
    return "application/octet-stream";
}

}  // namespace velsor::app_config
