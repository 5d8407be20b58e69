/*
 * Checks that a picture is turned away by the size its header declares, before its content is
 * served. The builders put together the smallest headers for each format, with no picture data
 * behind them. Each is written to a temporary file and requested through the same function that
 * serves ordinary files. A refusal must carry the declared size as JSON, while everything else,
 * including cut or mislabelled files, must be streamed whole.
 */
#include "shell/picture_size.hpp"
#include "shell/responses.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace velsor::shell;
namespace fs = std::filesystem;

namespace {

struct TempDir {
    fs::path path = fs::temp_directory_path() / ("velsor-pictures-" + std::to_string(::getpid()));
    TempDir() { fs::create_directories(path); }
    ~TempDir() { fs::remove_all(path); }
};

// The cast to char keeps the low eight bits, so each shift picks one byte: 20000 is 0x4E20 and
// gives 4E 20 here, but 20 4E from le16.
std::string be16(uint32_t v) { return {char(v >> 8), char(v)}; }
std::string be32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
std::string le16(uint32_t v) { return {char(v), char(v >> 8)}; }
std::string le32(uint32_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
std::string bytes(std::initializer_list<int> list) {
    std::string out;
    for (int b : list) out.push_back(char(b));
    return out;
}

// Only the headers: the door must decide from them, whatever follows.
std::string png(uint32_t w, uint32_t h) {
    // IHDR holds 13 bytes: two sizes of four and the five that follow. The checksum is left as
    // zero, so these rows pass only while the size is read without checking it.
    return std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + "IHDR" + be32(w) + be32(h) + bytes({8, 6, 0, 0, 0}) + be32(0);
}
std::string jpeg(uint32_t w, uint32_t h, int frame = 0xC0) {
    // More than 3000 bytes of metadata come before the frame header, so a reader that looks only
    // at the first few hundred bytes would miss the size.
    std::string exif = "Exif" + std::string(2, '\0') + std::string(3000, 'x');
    // Segment lengths count their own two bytes: the Exif text is 3006 bytes and its length field
    // says 3008. The doubled 0xFF before the frame marker is a fill byte that has to be skipped.
    // The frame header stores height before width.
    return bytes({0xFF, 0xD8, 0xFF, 0xE0}) + be16(16) + "JFIF" + std::string(10, '\0') + bytes({0xFF, 0xE1}) +
           be16(uint32_t(exif.size() + 2)) + exif + bytes({0xFF, 0xFF, frame}) + be16(17) + bytes({8}) + be16(h) +
           be16(w) + bytes({3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1}) + bytes({0xFF, 0xDA}) + be16(8) + std::string(6, '\0');
}
// A screen of `sw` × `sh`, a comment, then one frame of `fw` × `fh`.
std::string gif(uint32_t sw, uint32_t sh, uint32_t fw, uint32_t fh) {
    // The flag byte 0x80 announces a colour table of two entries, the six zero bytes. The table
    // and the comment block must both be stepped over to reach the frame's size.
    return "GIF89a" + le16(sw) + le16(sh) + bytes({0x80, 0, 0}) + std::string(6, '\0') + bytes({0x21, 0xFE, 5}) +
           "hello" + bytes({0}) + bytes({0x2C}) + le16(0) + le16(0) + le16(fw) + le16(fh) + bytes({0, 2, 0});
}
// The RIFF size covers "WEBP" as well as the chunk, hence the added 4.
std::string riff(const std::string& chunk) { return "RIFF" + le32(uint32_t(chunk.size() + 4)) + "WEBP" + chunk; }
std::string webp_vp8x(uint32_t w, uint32_t h) {
    auto u24 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16)}; };
    // This form stores each side less one in three bytes, so 16000 is written as 15999. A side of
    // 0 would wrap round and must not be passed.
    return riff("VP8X" + le32(10) + std::string(4, '\0') + u24(w - 1) + u24(h - 1));
}
std::string webp_lossless(uint32_t w, uint32_t h) {
    // Both sides less one share one 32-bit word, 14 bits each, with the shift applied before the
    // "or". The largest side is 16384, stored as 16383, which is what the lossless row uses.
    return riff("VP8L" + le32(5) + bytes({0x2F}) + le32((w - 1) | (h - 1) << 14));
}
std::string webp_lossy(uint32_t w, uint32_t h) {
    return riff("VP8 " + le32(10) + bytes({0, 0, 0, 0x9D, 0x01, 0x2A}) + le16(w) + le16(h));
}
std::string bmp(int32_t w, int32_t h) {
    // A negative height marks rows stored from the top down. It goes into the header as its two's
    // complement bits, and the refusal must still report 12000, not the signed value.
    return "BM" + le32(0) + le32(0) + le32(54) + le32(40) + le32(uint32_t(w)) + le32(uint32_t(h)) + le16(1) + le16(24) +
           std::string(24, '\0');
}
// One icon entry holding a PNG.
std::string icon(uint32_t w, uint32_t h) {
    // The PNG starts at offset 22, after the 6-byte header and one 16-byte entry. The entry's own
    // width and height bytes are zero, so the real size has to come from the picture it points at.
    return bytes({0, 0, 1, 0}) + le16(1) + bytes({0, 0, 0, 0}) + le16(1) + le16(32) + le32(0) + le32(22) + png(w, h);
}
// A box's size counts its own 8 bytes of size and type.
std::string box(const std::string& type, const std::string& body) { return be32(uint32_t(body.size() + 8)) + type + body; }
std::string avif(uint32_t w, uint32_t h) {
    // The size lies four boxes deep, in meta, iprp, ipco and ispe. The zero word that opens both
    // meta and ispe is their version and flags, and must be skipped before reading on.
    std::string ispe = box("ispe", be32(0) + be32(w) + be32(h));
    return box("ftyp", "avif" + be32(0) + "mif1") +
           box("meta", be32(0) + box("hdlr", std::string(25, '\0')) + box("iprp", box("ipco", ispe)));
}

}  // namespace

TEST(PictureDoor, RefusesPicturesDeclaringTooManyPixelsAndServesOrdinaryOnes) {
    TempDir dir;
    struct Case { const char* name; std::string content; int status; uint64_t width, height; };
    // The wide and the bound rows both declare exactly 100,000,000 pixels and are served; the
    // smallest refused, 12000 by 12000, declares 144,000,000. The total counts, not the longest
    // side. The notes begin with "BM" like a bitmap and must still pass, as must headers cut
    // before their size.
    const Case cases[] = {
        // Bombs, whatever the file is called.
        {"bomb.png", png(20000, 20000), kPictureTooLarge, 20000, 20000},
        {"bomb.jpg", jpeg(20000, 20000), kPictureTooLarge, 20000, 20000},
        {"progressive.jpg", jpeg(15000, 15000, 0xC2), kPictureTooLarge, 15000, 15000},
        {"screen.gif", gif(20000, 20000, 10, 10), kPictureTooLarge, 20000, 20000},
        {"frame.gif", gif(10, 10, 20000, 20000), kPictureTooLarge, 20000, 20000},
        {"extended.webp", webp_vp8x(16000, 16000), kPictureTooLarge, 16000, 16000},
        {"lossless.webp", webp_lossless(16384, 16384), kPictureTooLarge, 16384, 16384},
        {"lossy.webp", webp_lossy(16383, 16383), kPictureTooLarge, 16383, 16383},
        {"bomb.bmp", bmp(12000, -12000), kPictureTooLarge, 12000, 12000},
        {"bomb.ico", icon(20000, 20000), kPictureTooLarge, 20000, 20000},
        {"bomb.avif", avif(20000, 20000), kPictureTooLarge, 20000, 20000},
        {"renamed.txt", png(20000, 20000), kPictureTooLarge, 20000, 20000},
        // Ordinary pictures and files, served as before.
        {"photo.jpg", jpeg(4000, 3000), 200, 0, 0},
        {"wide.png", png(100000, 1000), 200, 0, 0},
        {"at the bound.png", png(10000, 10000), 200, 0, 0},
        {"animation.gif", gif(500, 400, 500, 400), 200, 0, 0},
        {"small.webp", webp_lossy(640, 480), 200, 0, 0},
        {"small.bmp", bmp(800, 600), 200, 0, 0},
        {"favicon.ico", icon(32, 32), 200, 0, 0},
        {"photo.avif", avif(4000, 3000), 200, 0, 0},
        {"huge.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='100000' height='100000'/>", 200, 0, 0},
        {"notes.txt", "BMW notes: 20000 20000 pixels\n", 200, 0, 0},
        {"cut.png", std::string("\x89PNG\r\n\x1a\n", 8), 200, 0, 0},
        {"cut.jpg", bytes({0xFF, 0xD8, 0xFF, 0xE0, 0x00}), 200, 0, 0},
        {"empty.png", "", 200, 0, 0},
    };
    for (const auto& c : cases) {
        auto file = dir.path / c.name;
        std::ofstream(file, std::ios::binary) << c.content;
        auto r = serve_local_file(file.string(), std::nullopt, {});
        EXPECT_EQ(r.status, c.status) << c.name;
        if (c.status == kPictureTooLarge) {
            EXPECT_EQ(r.content_type, "application/json") << c.name;
            // The body is compared as text, so the order of the keys and the absence of spaces are
            // part of what is checked.
            EXPECT_EQ(r.body, R"({"refused":"picture too large","width":)" + std::to_string(c.width) + R"(,"height":)" +
                                  std::to_string(c.height) + "}")
                << c.name;
            EXPECT_FALSE(r.stream) << c.name;
            // A range is no way round it.
            EXPECT_EQ(serve_local_file(file.string(), "bytes=0-0", {}).status, kPictureTooLarge) << c.name;
        } else {
            // Only the announced length is compared; the stream is not read.
            EXPECT_EQ(r.stream_length, c.content.size()) << c.name;
        }
    }
}
