#pragma once
// The interface's build output, compiled into the program as brotli-compressed
// files, but for the few the first screen waits for, kept as they are. The
// table is generated at build time (tools/embed_assets.mjs).

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velsor::app_config {

struct EmbeddedAsset {
    std::string_view path;  // "/index.html"
    std::string_view data;  // brotli bytes, or the file itself when `stored`
    size_t size;            // the file's size
    bool stored = false;
};

struct EmbeddedAssetTable {
    const EmbeddedAsset* files = nullptr;  // sorted by path
    size_t count = 0;
    std::vector<std::string> script_hashes;  // "'sha256-…'" of the scripts the shell injects
    std::map<std::string, std::vector<std::string>> page_hashes;  // inline scripts per page

    const EmbeddedAsset* find(std::string_view path) const;
};

// The description assembled from the program's constant data.
const EmbeddedAssetTable& embedded_asset_table();

// The file of one entry; nullopt when its data is corrupt.
std::optional<std::string> file_contents(const EmbeddedAsset& asset);

}  // namespace velsor::app_config
