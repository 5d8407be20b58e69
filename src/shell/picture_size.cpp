/*
 * Finds the width and height a picture declares in its headers, without decoding any pixels.
 * declared_picture_size recognises the format by its first bytes and hands one HeaderReader to
 * that format's parser, which reads fixed offsets or walks segments, blocks or boxes until it
 * meets a size. The parsers get at the file through that reader, whose single buffer is refilled
 * as they move. Bytes that cannot be read come back as nullptr or an empty optional, and a parser
 * then gives no size or the best one found so far.
 */
#include "shell/picture_size.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <vector>

namespace velsor::shell {
namespace {

// Reads the file at any offset through one window, so that walking many small
// segments (a JPEG's markers, a GIF's blocks) costs a read per window, not per
// segment, and skipping a large one reads nothing.
class HeaderReader {
public:
    // The descriptor is borrowed: it is not closed here, and pread leaves its file position alone.
    HeaderReader(int fd, uint64_t size) : m_fd(fd), m_size(size) {}

    uint64_t size() const { return m_size; }

    // `count` bytes at `offset`, or nullptr past the file's end.
    const unsigned char* at(uint64_t offset, size_t count) {
        // The offset is compared with the size before the subtraction, which therefore cannot
        // wrap. In a file of 100 bytes, 4 bytes at 98 fail because only 2 remain.
        if (count > kWindow || offset > m_size || count > m_size - offset) return nullptr;
        // Refills unless the whole range is already held, starting the new window at `offset` so
        // that a forward walk finds its next bytes there. A refill overwrites the buffer: a
        // pointer from an earlier call holds only until then.
        if (offset < m_start || offset + count > m_start + m_buffer.size()) {
            m_buffer.resize(static_cast<size_t>(std::min<uint64_t>(kWindow, m_size - offset)));
            size_t filled = 0;
            // pread may give fewer bytes than asked, so it is repeated. An error, or a file that
            // ends before m_size, stops the loop, and the buffer shrinks to what really came.
            while (filled < m_buffer.size()) {
                ssize_t n = ::pread(m_fd, m_buffer.data() + filled, m_buffer.size() - filled,
                                    static_cast<off_t>(offset + filled));
                if (n <= 0) break;
                filled += static_cast<size_t>(n);
            }
            m_buffer.resize(filled);
            m_start = offset;
            if (filled < count) return nullptr;
        }
        return m_buffer.data() + (offset - m_start);
    }

    bool starts_with(uint64_t offset, std::string_view text) {
        const auto* p = at(offset, text.size());
        return p && std::memcmp(p, text.data(), text.size()) == 0;
    }

    std::optional<uint32_t> be16(uint64_t offset) {
        const auto* p = at(offset, 2);
        return p ? std::optional<uint32_t>(uint32_t(p[0]) << 8 | p[1]) : std::nullopt;
    }
    std::optional<uint32_t> be32(uint64_t offset) {
        // The bytes are widened to unsigned before shifting, since a first byte of 0x80 or more
        // would otherwise reach the sign bit of an int.
        const auto* p = at(offset, 4);
        return p ? std::optional<uint32_t>(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3])
                 : std::nullopt;
    }
    std::optional<uint64_t> be64(uint64_t offset) {
        auto high = be32(offset), low = be32(offset + 4);
        return high && low ? std::optional<uint64_t>(uint64_t(*high) << 32 | *low) : std::nullopt;
    }
    std::optional<uint32_t> le16(uint64_t offset) {
        const auto* p = at(offset, 2);
        return p ? std::optional<uint32_t>(uint32_t(p[1]) << 8 | p[0]) : std::nullopt;
    }
    std::optional<uint32_t> le32(uint64_t offset) {
        const auto* p = at(offset, 4);
        return p ? std::optional<uint32_t>(uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0])
                 : std::nullopt;
    }

private:
    // Small, so that an icon of many entries far apart costs little per entry.
    static constexpr size_t kWindow = 16 * 1024;
    int m_fd;
    uint64_t m_size;
    // The file offset of the buffer's first byte. The buffer starts empty, so the first request
    // for any bytes reads the file.
    uint64_t m_start = 0;
    std::vector<unsigned char> m_buffer;
};

using Size = std::optional<PictureSize>;

// A missing size loses to any present one, and on equal pixel counts the first stays.
Size larger(Size a, Size b) {
    if (!a) return b;
    if (!b) return a;
    return a->pixels() >= b->pixels() ? a : b;
}

constexpr std::string_view kPngSignature{"\x89PNG\r\n\x1a\n", 8};

// `start` is where the signature begins, which callers have already matched: 0 for a file, the
// entry's offset inside an icon. The signature's 8 bytes and the chunk's 4-byte length put the
// IHDR name at 12, the width at 16 and the height at 20.
Size png_size(HeaderReader& file, uint64_t start) {
    if (!file.starts_with(start + 12, "IHDR")) return std::nullopt;
    auto width = file.be32(start + 16), height = file.be32(start + 20);
    if (!width || !height) return std::nullopt;
    return PictureSize{*width, *height};
}

// Every start-of-frame segment's size; the first one decides what is decoded.
Size jpeg_size(HeaderReader& file) {
    uint64_t at = 2;
    while (at + 4 <= file.size()) {
        const auto* mark = file.at(at, 2);
        if (!mark || mark[0] != 0xFF) return std::nullopt;
        unsigned code = mark[1];
        if (code == 0xFF) {  // fill byte before a marker
            ++at;
            continue;
        }
        if (code == 0x01 || (code >= 0xD0 && code <= 0xD8)) {  // markers without a length
            at += 2;
            continue;
        }
        if (code == 0xD9 || code == 0xDA) return std::nullopt;  // image data before any frame header
        auto length = file.be16(at + 2);
        if (!length || *length < 2) return std::nullopt;
        // C4, C8 and CC lie within the range of frame markers but are not frame headers: C4, for
        // one, holds Huffman tables.
        bool frame = code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
        if (frame) {
            // Marker, length and one precision byte come first, and the height stands before the
            // width.
            auto height = file.be16(at + 5), width = file.be16(at + 7);
            if (!height || !width) return std::nullopt;
            return PictureSize{*width, *height};
        }
        // The length counts its own two bytes but not the marker's: a length of 16 moves on by 18.
        at += 2 + *length;
    }
    return std::nullopt;
}

// The logical screen, grown by the first frame where that is larger, as
// decoders draw it.
Size gif_size(HeaderReader& file) {
    auto width = file.le16(6), height = file.le16(8);
    const auto* flags = file.at(10, 1);
    if (!width || !height || !flags) return std::nullopt;
    Size screen = PictureSize{*width, *height};
    // The top flag bit says that a colour table follows the 13 header bytes, with 2^(n+1) entries
    // of 3 bytes, n being the low three bits. Flags of 0x87 give 3 * 256 = 768 bytes, so the
    // blocks start at 781.
    uint64_t at = 13 + ((*flags & 0x80) ? 3u * (2u << (*flags & 7)) : 0u);
    while (const auto* block = file.at(at, 1)) {
        if (*block == 0x2C) {
            auto frame_width = file.le16(at + 5), frame_height = file.le16(at + 7);
            if (!frame_width || !frame_height) return screen;
            // Each side is taken separately: a 10x10 screen with a 20x5 frame gives 20x10.
            return PictureSize{std::max<uint64_t>(*width, *frame_width), std::max<uint64_t>(*height, *frame_height)};
        }
        if (*block != 0x21) return screen;
        at += 2;  // the extension's introducer and label, then its sub-blocks
        for (;;) {
            const auto* length = file.at(at, 1);
            if (!length) return screen;
            // Each sub-block is a length byte and that many bytes; a length of zero ends the
            // extension.
            at += 1 + *length;
            if (*length == 0) break;
        }
    }
    return screen;
}

// The chunk after the file header says which kind of WebP it is, and where its size stands.
Size webp_size(HeaderReader& file) {
    const auto* chunk = file.at(12, 4);
    if (!chunk) return std::nullopt;
    std::string_view kind(reinterpret_cast<const char*>(chunk), 4);
    if (kind == "VP8X") {
        const auto* p = file.at(24, 6);
        if (!p) return std::nullopt;
        auto u24 = [&](size_t i) { return uint64_t(p[i]) | uint64_t(p[i + 1]) << 8 | uint64_t(p[i + 2]) << 16; };
        // The sides are stored less one in 24 bits, low byte first: 7F 07 00 is 1919, so the width
        // is 1920.
        return PictureSize{u24(0) + 1, u24(3) + 1};
    }
    if (kind == "VP8L") {
        const auto* p = file.at(20, 5);
        if (!p || p[0] != 0x2F) return std::nullopt;
        // After the 0x2F byte come two 14-bit fields, width then height, each stored less one and
        // packed from the lowest bit up.
        uint64_t bits = uint64_t(p[1]) | uint64_t(p[2]) << 8 | uint64_t(p[3]) << 16 | uint64_t(p[4]) << 24;
        return PictureSize{(bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1};
    }
    if (kind == "VP8 ") {
        const auto* p = file.at(20, 10);
        if (!p || p[3] != 0x9D || p[4] != 0x01 || p[5] != 0x2A) return std::nullopt;
        // Here the sides are stored as they are, in the low 14 bits; the mask drops the two
        // scaling bits above them.
        return PictureSize{(uint64_t(p[6]) | uint64_t(p[7]) << 8) & 0x3FFF, (uint64_t(p[8]) | uint64_t(p[9]) << 8) & 0x3FFF};
    }
    return std::nullopt;
}

// A device-independent bitmap's header at `at` (after a BMP's file header,
// or an icon's entry); `halved` for an icon's, whose height counts its mask.
Size dib_size(HeaderReader& file, uint64_t at, bool halved) {
    auto header = file.le32(at);
    if (!header) return std::nullopt;
    // A height may be negative, for rows stored from the top down. Negating in unsigned arithmetic
    // turns 0xFFFFFF9C into 100 and has no overflow even for 0x80000000.
    auto magnitude = [](uint32_t value) { return uint64_t(value & 0x80000000u ? ~value + 1u : value); };
    if (*header == 12) {
        auto width = file.le16(at + 4), height = file.le16(at + 6), planes = file.le16(at + 8);
        // An empty optional is unequal to 1, so an unreadable plane count is rejected by the same
        // test as a wrong one.
        if (!width || !height || planes != 1u) return std::nullopt;
        return PictureSize{*width, halved ? *height / 2 : *height};
    }
    constexpr std::array kHeaders{40u, 52u, 56u, 64u, 108u, 124u};
    if (std::find(kHeaders.begin(), kHeaders.end(), *header) == kHeaders.end()) return std::nullopt;
    auto width = file.le32(at + 4), height = file.le32(at + 8), planes = file.le16(at + 12);
    if (!width || !height || planes != 1u) return std::nullopt;
    uint64_t rows = magnitude(*height);
    // An icon of 32x32 declares a height of 64, which is halved to 32.
    return PictureSize{magnitude(*width), halved ? rows / 2 : rows};
}

// The largest entry, as a PNG's header or a bitmap's says it.
Size icon_size(HeaderReader& file) {
    auto count = file.le16(4);
    if (!count || *count == 0) return std::nullopt;
    Size largest;
    for (uint32_t i = 0; i < *count; ++i) {
        // Entries of 16 bytes start at 6 with the data's offset in their last four, so the first
        // offset is read at 18 and the second at 34. A table cut short keeps the largest entry so
        // far.
        auto offset = file.le32(6 + 16ull * i + 12);
        if (!offset) return largest;
        Size entry = file.starts_with(*offset, kPngSignature) ? png_size(file, *offset) : dib_size(file, *offset, true);
        largest = larger(largest, entry);
    }
    return largest;
}

// The image spatial extents of an AVIF file (meta → iprp → ipco → ispe);
// boxes are walked only inside their parents' bounds.
Size avif_size(HeaderReader& file) {
    Size largest;
    // The lambda receives itself as `self` because it cannot name itself in order to recurse. The
    // depth limit bounds the recursion on nested boxes.
    auto walk = [&](auto& self, uint64_t from, uint64_t to, int depth) -> void {
        uint64_t at = from;
        while (at + 8 <= to && depth < 8) {
            auto size32 = file.be32(at);
            const auto* type = file.at(at + 4, 4);
            if (!size32 || !type) return;
            std::string_view name(reinterpret_cast<const char*>(type), 4);
            uint64_t header = 8, size = *size32;
            // A size of 1 means the real one follows as 64 bits, making the header 16 bytes; 0
            // means the box runs to its parent's end.
            if (size == 1) {
                auto large = file.be64(at + 8);
                if (!large) return;
                size = *large;
                header = 16;
            } else if (size == 0) {
                size = to - at;
            }
            // A box smaller than its header could leave the walk standing still. Comparing with
            // `to - at` avoids the overflow that `at + size` could have with a 64-bit size.
            if (size < header || size > to - at) return;
            uint64_t end = at + size;
            // meta has 4 bytes of version and flags before its children, unlike iprp and ipco;
            // ispe has them before its width.
            if (name == "meta") self(self, at + header + 4, end, depth + 1);
            else if (name == "iprp" || name == "ipco") self(self, at + header, end, depth + 1);
            else if (name == "ispe") {
                auto width = file.be32(at + header + 4), height = file.be32(at + header + 8);
                if (width && height) largest = larger(largest, PictureSize{*width, *height});
            }
            at = end;
        }
    };
    walk(walk, 0, file.size(), 0);
    return largest;
}

}  // namespace

std::optional<PictureSize> declared_picture_size(int fd, uint64_t file_size) {
    HeaderReader file(fd, file_size);
    if (file.starts_with(0, kPngSignature)) return png_size(file, 0);
    if (file.starts_with(0, "\xFF\xD8\xFF")) return jpeg_size(file);
    if (file.starts_with(0, "GIF87a") || file.starts_with(0, "GIF89a")) return gif_size(file);
    if (file.starts_with(0, "RIFF") && file.starts_with(8, "WEBP")) return webp_size(file);
    // A BMP's file header takes 14 bytes, and its bitmap header follows.
    if (file.starts_with(0, "BM")) return dib_size(file, 14, false);
    // The length is given because these signatures contain zero bytes, and a view made from the
    // bare literal would end at the first.
    if (file.starts_with(0, std::string_view("\0\0\1\0", 4)) || file.starts_with(0, std::string_view("\0\0\2\0", 4)))
        return icon_size(file);
    if (file.starts_with(4, "ftypavif") || file.starts_with(4, "ftypavis")) return avif_size(file);
    return std::nullopt;
}

}  // namespace velsor::shell
