/*
 * Checks how file bytes become UTF-8 text, from the bare decoders up to the file commands built on
 * them. The decoder tests are tables: each row holds raw bytes and the exact text expected, and
 * its name is printed when a check fails. The file tests write such bytes into a temporary folder
 * and read them back through the commands, comparing either the value or the exact error message.
 * Sample bytes come from iconv or are spelled out in hex, so a decoder is not checked against its
 * own output.
 */
#include "fs/fs_commands.hpp"
#include "fs/text_decoding.hpp"
#include "fs_test_support.hpp"

#include <iconv.h>

namespace velsor::fs {
namespace {

using testing::TempDir;

// Takes its own copy, so a row of a const table can be passed and the copy handed on by move.
std::string decode(std::string bytes) { return decode_text(std::move(bytes)); }

// The bytes of UTF-8 `text` in `charset`, by iconv: an encoder apart from the
// decoders under test.
std::string encoded(std::string text, const char* charset) {
    // iconv_open takes the target charset first and the source second, so this converts from UTF-8
    // into `charset`.
    iconv_t cd = ::iconv_open(charset, "UTF-8");
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << charset;
    // Four output bytes for each input byte, plus eight, is ample: ASCII doubles in UTF-16, and
    // the longest GB18030 form has four bytes. A buffer too small would make iconv return -1 and
    // fail the check below.
    std::string out(text.size() * 4 + 8, '\0');
    char* in = text.data();
    char* to = out.data();
    // iconv moves both pointers forward and counts both of these down as it works, so afterwards
    // `out_left` is the unused part of the buffer.
    size_t in_left = text.size(), out_left = out.size();
    EXPECT_NE(::iconv(cd, &in, &in_left, &to, &out_left), static_cast<size_t>(-1)) << charset;
    ::iconv_close(cd);
    // Cuts the unused tail off. "Größe" is 7 bytes of UTF-8, so the buffer has 36; Latin-1 fills
    // 5, 31 are left, and 36 - 31 gives a string of 5.
    out.resize(out.size() - out_left);
    return out;
}

TEST(DecodeFileText, TellsLegacyCharsetsApartAndSaysWhatItAssumed) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string text;
        std::string_view encoding;
        // True in the rows where neither a mark nor UTF-8 settles the charset, so that it was
        // inferred from the bytes.
        bool guessed;
        // True in the rows whose text gained a U+FFFD for bytes that could not be decoded. It is
        // independent of `guessed`: one stray byte in otherwise good UTF-8 is replaced, while the
        // encoding still counts as known.
        bool replaced;
    };
    // Rows holding zero bytes give std::string an explicit length, since a bare literal would end
    // at the first zero. The 18 bytes of the unmarked UTF-16 row are nine units: the seven of "#
    // Title", U+0000 and the line feed.
    const Case cases[] = {
        {"latin-1", encoded("Crème brûlée, naïve café", "ISO-8859-1"), "Crème brûlée, naïve café", "iso-8859-1", true, false},
        // Valid GBK, two rare hanzi, but two letters of a German word.
        {"latin-1 letters side by side", encoded("Größe", "ISO-8859-1"), "Größe", "iso-8859-1", true, false},
        {"windows-1252 marks", encoded("“Don’t” – 5€", "CP1252"), "“Don’t” – 5€", "windows-1252", true, false},
        {"windows-1252 apostrophe inside a word", encoded("Don’t panic", "CP1252"), "Don’t panic", "windows-1252", true, false},
        {"gbk", encoded("你好，世界。这是一个测试文件。", "GBK"), "你好，世界。这是一个测试文件。", "gbk", true, false},
        {"gb18030 four-byte form", encoded("汉字𠀀", "GB18030"), "汉字𠀀", "gb18030", true, false},
        // Both are valid GBK, as every hiragana and katakana of Shift_JIS is.
        {"shift_jis kana", encoded("こんにちは、世界。これはテストです。", "CP932"), "こんにちは、世界。これはテストです。", "shift_jis", true, false},
        {"shift_jis kanji and katakana", encoded("日本語のテキスト", "CP932"), "日本語のテキスト", "shift_jis", true, false},
        {"utf-16le without mark", encoded("Hello, world\n", "UTF-16LE"), "Hello, world\n", "utf-16le", true, false},
        {"utf-16be without mark", encoded("Grüße aus 東京\n", "UTF-16BE"), "Grüße aus 東京\n", "utf-16be", true, false},
        // U+0000 is a character of the text, as it is in a marked file.
        {"utf-16le without mark, holding U+0000", std::string("#\0 \0T\0i\0t\0l\0e\0\0\0\n\0", 18),
         std::string("# Title\0\n", 9), "utf-16le", true, false},
        {"utf-16le with mark", "\xFF\xFE" + encoded("Grüße", "UTF-16LE"), "Grüße", "utf-16le", false, false},
        {"utf-16be with mark", "\xFE\xFF" + encoded("東京", "UTF-16BE"), "東京", "utf-16be", false, false},
        {"utf-16le with mark, lone surrogate", std::string("\xFF\xFE\x00\xD8h\0", 6), "\uFFFDh", "utf-16le", false, true},
        {"utf-8", "naïve 東京", "naïve 東京", "utf-8", false, false},
        {"utf-8 with a stray latin-1 byte", "naïve — caf\xE9 ok", "naïve — caf\uFFFD ok", "utf-8", false, true},
        {"utf-8 mark, then bad bytes", "\xEF\xBB\xBF" "a\xFF", "\uFEFF" "a\uFFFD", "utf-8", false, true},
    };
    for (const Case& c : cases) {
        // Decodes a copy, so the row stays whole for the checks that follow.
        const DecodedText decoded = decode_file_text(std::string(c.bytes));
        EXPECT_EQ(decoded.text, c.text) << c.name;
        EXPECT_EQ(decoded.encoding, c.encoding) << c.name;
        EXPECT_EQ(decoded.guessed, c.guessed) << c.name;
        EXPECT_EQ(decoded.replaced, c.replaced) << c.name;
    }
}

TEST(GetFileEncoding, ReportsWhatReadFileAssumedWithReadFilesErrors) {
    TempDir dir;
    testing::write_bytes(dir.path() / "sjis.txt", encoded("テスト", "CP932"));
    testing::write_bytes(dir.path() / "plain.md", "# plain");
    // Compares the serialized JSON, which pins the names and the order of the keys along with the
    // values.
    EXPECT_EQ(get_file_encoding(dir / "sjis.txt").value().dump(), R"({"encoding":"shift_jis","guessed":true,"replaced":false})");
    EXPECT_EQ(read_file(dir / "sjis.txt").value(), "テスト");
    EXPECT_EQ(get_file_encoding(dir / "plain.md").value().dump(), R"({"encoding":"utf-8","guessed":false,"replaced":false})");
    // The same text read_file gives for a missing file, so a caller can treat both commands'
    // failures alike.
    EXPECT_EQ(get_file_encoding(dir / "missing.md").error(), "Not a valid file");
}

TEST(DecodeText, DetectsEncodingByMarkThenUtf8ThenLegacyCharsets) {
    struct Case { const char* name; std::string bytes; std::string text; };
    // The surrogate row as an example: the bytes 3D D8 00 DE are the units D83D and DE00, and
    // 0x10000 + 0x3D * 0x400 + 0x200 is U+1F600, in UTF-8 F0 9F 98 80. Adjacent literals such as
    // "\xBF" "a" are split because a hex escape would otherwise swallow the following letter as
    // another digit.
    const Case cases[] = {
        {"empty", "", ""},
        {"plain utf-8", "h\xC3\xA9llo \xE4\xB8\xAD", "h\xC3\xA9llo \xE4\xB8\xAD"},
        {"utf-8 mark dropped", "\xEF\xBB\xBFhi", "hi"},
        {"utf-16le mark", std::string("\xFF\xFEh\0\x2D\x4E", 6), "h\xE4\xB8\xAD"},
        {"utf-16be mark", std::string("\xFE\xFF\0h\x4E\x2D", 6), "h\xE4\xB8\xAD"},
        {"utf-16le surrogate pair", std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), "\xF0\x9F\x98\x80"},
        // A bad unit stays UTF-16: only that unit becomes U+FFFD.
        {"utf-16le lone surrogate", std::string("\xFF\xFE\x00\xD8h\0", 6), "\xEF\xBF\xBDh"},
        {"utf-16le odd byte", std::string("\xFF\xFEh\0x", 5), "h\xEF\xBF\xBD"},
        {"utf-16le open lead then odd byte", std::string("\xFF\xFE\x3D\xD8x", 5), "\xEF\xBF\xBD"},
        {"utf-16be lead then lead", std::string("\xFE\xFF\xD8\x3D\xD8\x3D\xDE\x00", 8), "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
        {"utf-8 mark then utf-16 mark", std::string("\xEF\xBB\xBF\xFF\xFEh\0", 7), "h"},
        {"gbk", "\xC4\xE3\xBA\xC3 ok", "\xE4\xBD\xA0\xE5\xA5\xBD ok"},          // 你好
        {"gbk euro 0x80", "a\x80", "a\xE2\x82\xAC"},
        {"gb18030 four-byte bmp", "\x81\x30\x81\x30", "\xC2\x80"},
        {"gb18030 four-byte astral", "\x90\x30\x81\x30", "\xF0\x90\x80\x80"},
        {"gb18030 last astral", "\xE3\x32\x9A\x35", "\xF4\x8F\xBF\xBF"},
        {"gb18030 pointer 7457", "\x81\x35\xF4\x37", "\xEE\x9F\x87"},
        {"gb18030 2022 two-byte", "\xA6\xD9\xFE\x59", "\xEF\xB8\x90\xE9\xBE\xB4"},          // U+FE10 U+9FB4
        {"gb18030 former four-byte form", "\x84\x31\x82\x36\x82\x35\x90\x37", "\xEF\xB8\x90\xE9\xBE\xB4"},
        // Neither UTF-8 nor GBK: the single-byte charset every byte decodes in.
        {"invalid both", "ok\xFF", "ok\xC3\xBF"},
        {"truncated gbk lead", "ab\xC4", "ab\xC3\x84"},
        // A mark that says UTF-8 is kept to: lossy UTF-8 of every byte, the mark as U+FEFF.
        {"invalid utf-8 with mark", "\xEF\xBB\xBF" "a\xFF", "\xEF\xBB\xBF" "a\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) EXPECT_EQ(decode(c.bytes), c.text) << c.name;
}

TEST(DecodeGb18030, ErrorsFollowTheWhatwgDecoder) {
    // `clean` is the expected return value: false as soon as one error was replaced, even when the
    // rest of the text decoded well.
    struct Case { const char* name; std::string bytes; std::string text; bool clean; };
    // After an error, bytes that may start something of their own are read again. In the first row
    // 81 40 gives U+4E02; 81 7F is no pair, so 81 becomes U+FFFD and 7F, being ASCII, comes out as
    // itself before the "z". In the third, 81 30 is followed by "b", so only 81 is lost and "0b"
    // survives.
    const Case cases[] = {
        {"ascii trail is read again", "\x81\x40" "\x81\x7F" "z", "\xE4\xB8\x82\xEF\xBF\xBD\x7F" "z", false},
        {"0xFF is an error", "\xFF" "a", "\xEF\xBF\xBD" "a", false},
        {"bad third byte restores digit", "\x81\x30" "b", "\xEF\xBF\xBD" "0b", false},
        {"bad fourth byte restores three", "\x81\x30\x81 ", "\xEF\xBF\xBD" "0\xEF\xBF\xBD ", false},
        {"pointer past the bmp ranges", "\x84\x32\xA4\x30", "\xEF\xBF\xBD", false},
        {"four-byte form cut by the end", "a\x81\x30\x81", "a\xEF\xBF\xBD", false},
        {"ideographic space", "\xA1\xA1", "\xE3\x80\x80", true},
        {"gbk private-use kept", "\xFE\x51", "\xEE\xA0\x96", true},
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(decode_gb18030(c.bytes, out), c.clean) << c.name;
        EXPECT_EQ(out, c.text) << c.name;
    }
}

TEST(ReadFile, SizeLimitIsExactAndAppliedBeforeReading) {
    TempDir dir;
    // 10 * 1024 * 1024 = 10,485,760 bytes is the largest size still read; the second file is one
    // byte longer.
    testing::write_bytes(dir.path() / "limit.txt", std::string(10'485'760, 'a'));
    testing::write_bytes(dir.path() / "over.txt", std::string(10'485'761, 'a'));
    EXPECT_EQ(read_file(dir / "limit.txt").value().get<std::string>().size(), 10'485'760u);
    EXPECT_EQ(read_file_binary(dir / "limit.txt").value().size(), 10'485'760u);
    EXPECT_EQ(read_file(dir / "over.txt").error(), "File too large (over 10MB)");
    EXPECT_EQ(read_file_binary(dir / "over.txt").error(), "File too large (over 10MB)");
    // The excerpt reader has the same limit but its own message, and asking for the size has no
    // limit at all.
    EXPECT_EQ(read_file_lines(dir / "over.txt", 1, std::nullopt).error(), "File too large for preview");
    EXPECT_EQ(get_file_size(dir / "over.txt").value(), 10'485'761u);
}

TEST(ReadFile, RefusesWhatIsNotAFile) {
    TempDir dir;
    EXPECT_EQ(read_file(dir.path().native()).error(), "Not a valid file");
    EXPECT_EQ(read_file(dir / "missing.md").error(), "Not a valid file");
    EXPECT_EQ(read_file(dir / "no/such.md").error(), "Cannot access parent directory");
    // Opening a pipe for reading normally blocks until a writer comes, so a reader that did not
    // look at the file type first could hang here. The mode lets the owner read, so permissions
    // are not what refuses it.
    ASSERT_EQ(::mkfifo((dir / "pipe.md").c_str(), 0600), 0);
    EXPECT_EQ(read_file(dir / "pipe.md").error(), "Not a valid file");
    testing::write_bytes(dir.path() / "secret.md", "x");
    ::chmod((dir / "secret.md").c_str(), 0);
    if (::geteuid() != 0) {  // root reads it anyway
        // Only the start of the message is fixed; whatever follows the system error is left open.
        EXPECT_TRUE(read_file(dir / "secret.md").error().starts_with("Cannot read file: Permission denied (os error 13)"));
    }
}

TEST(ReadFile, GbkAndUtf16ComeBackAsUtf8AndAreSavedAsUtf8) {
    TempDir dir;
    testing::write_bytes(dir.path() / "gbk.txt", "\xC4\xE3\xBA\xC3\r\n");
    testing::write_bytes(dir.path() / "u16.txt", std::string("\xFF\xFE" "a\0", 4));
    auto text = read_file(dir / "gbk.txt").value().get<std::string>();
    // The line ending passes through as CR LF; only the charset changes.
    EXPECT_EQ(text, "\xE4\xBD\xA0\xE5\xA5\xBD\r\n");
    ASSERT_TRUE(save_file(dir / "gbk.txt", text));
    // Saving does not go back to GBK: the four bytes of the two hanzi are now six, and the file is
    // UTF-8 from here on.
    EXPECT_EQ(testing::read_bytes(dir.path() / "gbk.txt"), "\xE4\xBD\xA0\xE5\xA5\xBD\r\n");
    EXPECT_EQ(read_file(dir / "u16.txt").value(), "a");
}

TEST(ReadFileLines, NumbersAnExcerptAroundOneLine) {
    TempDir dir;
    std::string hundred;
    for (int i = 1; i <= 100; ++i) hundred += "line " + std::to_string(i) + "\n";
    testing::write_bytes(dir.path() / "100.txt", hundred);
    testing::write_bytes(dir.path() / "crlf.txt", "a\r\nb\n");
    // A lone CR at the very end, with no LF after it, belongs to the line's text and shows up in
    // the excerpt, unlike the CR of a CR LF pair.
    testing::write_bytes(dir.path() / "cr.txt", "a\nb\r");
    testing::write_bytes(dir.path() / "empty.txt", "");
    struct Case { const char* file; uint32_t line; std::optional<uint32_t> context; std::string excerpt; };
    const Case cases[] = {
        {"100.txt", 12, std::nullopt,
         "   9 | line 9\n  10 | line 10\n  11 | line 11\n  12 | line 12\n  13 | line 13\n  14 | line 14\n  15 | line 15\n"},
        {"100.txt", 0, 1, "   1 | line 1\n   2 | line 2\n"},
        {"100.txt", 500, 0, " 100 | line 100\n"},
        {"crlf.txt", 1, 5, "   1 | a\n   2 | b\n"},
        {"cr.txt", 2, 0, "   2 | b\r\n"},
        {"empty.txt", 1, std::nullopt, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(read_file_lines(dir / c.file, c.line, c.context).value(), c.excerpt) << c.file;
}

}  // namespace
}  // namespace velsor::fs
