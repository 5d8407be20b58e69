#pragma once
// The size a picture file declares in its header, read without decoding it:
// a file of a few hundred kilobytes can declare 20,000 × 20,000 pixels, which
// the web engine decodes to 1.6 GB before it is drawn.

#include <cstdint>
#include <optional>

namespace velsor::shell {

struct PictureSize {
    uint64_t width = 0;
    uint64_t height = 0;
    uint64_t pixels() const { return width * height; }
};

// The most pixels a picture is handed to the engine with. The largest
// photographs cameras take stay below it.
inline constexpr uint64_t kPicturePixelLimit = 100'000'000;

// The declared size of a PNG (and APNG), JPEG, GIF, WebP, BMP, ICO/CUR or
// AVIF picture in the open file `fd` of `file_size` bytes, known by its
// signature whatever the file's name; nullopt for any other file and for a
// header too broken to decode, which the engine refuses on its own. For a
// file of several pictures (an icon's entries, a GIF's screen and first
// frame) the largest.
std::optional<PictureSize> declared_picture_size(int fd, uint64_t file_size);

}  // namespace velsor::shell
