/*
 * Looks up a built-in file by path and returns its bytes, copied or brotli-decoded, checking them
 * against the recorded size.
 */
#include "app_config/embedded_assets.hpp"

#include <brotli/decode.h>

#include <algorithm>

namespace velsor::app_config {

const EmbeddedAsset* EmbeddedAssetTable::find(std::string_view path) const {
    auto end = files + count;
    auto it = std::lower_bound(files, end, path, [](const EmbeddedAsset& a, std::string_view p) { return a.path < p; });
    // A miss lands on the next greater path or on the end, hence both tests.
    return it != end && it->path == path ? it : nullptr;
}

std::optional<std::string> file_contents(const EmbeddedAsset& asset) {
    if (asset.stored) {
        if (asset.data.size() != asset.size) return std::nullopt;
        return std::string(asset.data);
    }
    std::string out(asset.size, '\0');
    // Goes in as the buffer's capacity and comes out as the bytes written.
    size_t decoded = out.size();
    auto result = BrotliDecoderDecompress(asset.data.size(), reinterpret_cast<const uint8_t*>(asset.data.data()),
                                          &decoded, reinterpret_cast<uint8_t*>(out.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset.size) return std::nullopt;
    return out;
}

}  // namespace velsor::app_config
