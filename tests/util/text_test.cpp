// Case mapping and white space, the URL scheme, the content-type table and the
// home folder: small pure functions, each as a table.

#include "support/scoped_env.hpp"
#include "support/serve_process.hpp"
#include "util/digest.hpp"
#include "util/file_writer.hpp"
#include "util/home_folder.hpp"
#include "util/mime_types.hpp"
#include "util/secret_text.hpp"
#include "util/text_case.hpp"
#include "util/url_scheme.hpp"
#include "util/utf8.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

using namespace velsor;

namespace {

// Checks text, digest, URL, content-type and home-folder helpers against fixed expected values.
// Most tests loop over a local table of rows and print the failing input, so a new case is usually
// one more row. The rows share no state; the digest test writes to a temporary folder, and the
// home-folder test swaps environment variables around each row. Non-ASCII input is often spelled
// as raw UTF-8 bytes, so that ill-formed sequences can be tested too.
TEST(TextCase, FullLowerAndUpperCasingInTheRootLocale) {
    struct Case {
        std::string text, lower, upper;
    };
    // Where a letter such as B follows \xFF, the literal is split in two, because a hex escape
    // swallows all the hex digits after it and "\xFFB" would be read as one oversized escape.
    const Case cases[] = {
        {"Hello World", "hello world", "HELLO WORLD"},
        {"Σ", "σ", "Σ"},                                  // a lone capital sigma is no word's end
        {"ΟΔΟΣ", "οδος", "ΟΔΟΣ"},                          // final sigma at the end of a word
        {"ΟΔΟΣ ΟΔΟΣ.", "οδος οδος.", "ΟΔΟΣ ΟΔΟΣ."},
        {"ΣΑ", "σα", "ΣΑ"},
        {"straße", "straße", "STRASSE"},                  // one character becomes two
        {"İstanbul", "i̇stanbul", "İSTANBUL"},             // root locale: dotted capital I keeps its dot
        {"ǅ", "ǆ", "Ǆ"},                                  // title-case digraph
        {"ŉ", "ŉ", "ʼN"},
        {"Ｆｕｌｌ", "ｆｕｌｌ", "ＦＵＬＬ"},
        {"日本語 Text", "日本語 text", "日本語 TEXT"},
        {"", "", ""},
        {"A\xFF" "B", "a\xEF\xBF\xBD" "b", "A\xEF\xBF\xBD" "B"},  // ill-formed bytes become U+FFFD
        {"A\xFF", "a\xEF\xBF\xBD", "A\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(unicode_lower(c.text), c.lower) << c.text;
        EXPECT_EQ(unicode_upper(c.text), c.upper) << c.text;
    }
}

TEST(TextCase, SearchFoldMakesOneWhatLowerCasingKeepsApart) {
    struct Case {
        const char* text;
        const char* folded;
    };
    // Folding goes further than unicode_lower, so that a search matches whichever form was typed:
    // "ΟΔΟΣ" lowers to "οδος" with a final sigma, yet both spellings must fold to "οδοσ". Folding
    // is not full case folding, though: "ß" stays one letter and does not become "ss".
    const Case cases[] = {
        {"İstanbul", "istanbul"},  // the dot "İ" keeps in lower case
        {"ΟΔΟΣ", "οδοσ"},          // the final sigma
        {"οδος", "οδοσ"},
        {"Straße", "straße"},
        {"MD Notes", "md notes"},
        {"日本語", "日本語"},
        {"\xCC\x87" "x", "\xCC\x87" "x"},  // a dot after no "i" stays
    };
    for (const auto& c : cases) EXPECT_EQ(search_fold(c.text), c.folded) << c.text;
}

TEST(TextCase, WhiteSpaceIsTheUnicodeProperty) {
    for (char32_t c : {U' ', U'\t', U'\n', U'\r', U'\v', U'\f', U'\u0085', U'\u00A0', U'\u1680', U'\u2003', U'\u2028',
                       U'\u202F', U'\u3000'})
        EXPECT_TRUE(is_white_space(c)) << static_cast<uint32_t>(c);
    // The zero-width characters U+200B and U+FEFF show nothing on screen but lack the White_Space
    // property, so text made of them does not count as blank.
    for (char32_t c : {U'a', U'\0', U'\u200B', U'\uFEFF', U'\u180E', U'_', U'\U0001F600'})
        EXPECT_FALSE(is_white_space(c)) << static_cast<uint32_t>(c);

    // Blank means that no character is other than white space, which makes empty text blank. Bytes
    // that do not decode count as content, even after a real space.
    const std::pair<std::string, bool> blanks[] = {
        {"", true}, {" \t\r\n", true}, {"\u3000\u00A0", true}, {" x ", false}, {"\u200B", false}, {"\xFF", false},
        {" \xE3\x80", false},  // a cut-off U+3000
    };
    for (const auto& [text, blank] : blanks) EXPECT_EQ(is_blank(text), blank) << text;
}

TEST(Utf8, CharacterBoundariesNeverFallInsideACharacter) {
    // Byte offsets: a is at 0, 中 at 1 to 3, the emoji at 4 to 7 and b at 8, so the size is 9.
    // Offset 2 lies inside 中 and goes down to 1 or up to 4; an offset past the end, such as 99, is
    // clamped to 9 both ways.
    const std::string text = "a\xE4\xB8\xAD\xF0\x9F\x98\x80" "b";  // a, 中 (3 bytes), an emoji (4 bytes), b
    struct Case {
        size_t at, floor, ceil;
    };
    const Case cases[] = {{0, 0, 0}, {1, 1, 1}, {2, 1, 4}, {3, 1, 4}, {4, 4, 4}, {5, 4, 8}, {7, 4, 8}, {8, 8, 8}, {99, 9, 9}};
    for (const auto& c : cases) {
        EXPECT_EQ(utf8::floor_char_boundary(text, c.at), c.floor) << c.at;
        EXPECT_EQ(utf8::ceil_char_boundary(text, c.at), c.ceil) << c.at;
    }
    // A byte that cannot begin a well-formed sequence has length 1: the continuation byte 0x80,
    // 0xC1, which could only start an overlong form, and 0xF5 and above, which would pass
    // U+10FFFF.
    const std::pair<unsigned char, size_t> leads[] = {{'a', 1}, {0x80, 1}, {0xC1, 1}, {0xC2, 2}, {0xE4, 3},
                                                      {0xF0, 4}, {0xF4, 4}, {0xF5, 1}, {0xFF, 1}};
    for (auto [lead, length] : leads) EXPECT_EQ(utf8::sequence_length(lead), length) << int(lead);
}

// The rejected rows just outside a narrowed range are E0 9F BF, an overlong form of U+07FF, ED A0
// 80, the surrogate U+D800, and F4 90 80 80, which would be U+110000. The row with a NUL passes
// its length explicitly, since a plain literal would end at the NUL.
TEST(Utf8, WellFormedMeansEachContinuationByteInItsLeadsRange) {
    // The second byte's range depends on the lead (E0, ED, F0 and F4 narrow it);
    // every other continuation byte is 80..BF. Each row also stands after an
    // ASCII run, which is skipped eight bytes at a time.
    const std::pair<std::string, bool> cases[] = {
        {"\xC2\x80", true},          {"\xC2\x7F", false},         {"\xC2\xC0", false},
        {"\xC0\xAF", false},         {"\xC1\xBF", false},         {"\xDF\xBF", true},
        {"\xE0\xA0\x80", true},      {"\xE0\x9F\xBF", false},     {"\xE0\x80\xAF", false},
        {"\xE1\x80\x80", true},      {"\xE1\x80\x7F", false},     {"\xE1\x80\xC0", false},
        {"\xED\x9F\xBF", true},      {"\xED\xA0\x80", false},     {"\xEF\xBF\xBF", true},
        {"\xF0\x90\x80\x80", true},  {"\xF0\x8F\xBF\xBF", false}, {"\xF0\x90\x80\xC0", false},
        {"\xF3\xBF\xBF\xBF", true},  {"\xF4\x8F\xBF\xBF", true},  {"\xF4\x90\x80\x80", false},
        {"\xF5\x80\x80\x80", false}, {"\x80", false},              {"\xBF", false},
        {"\xE4\xB8", false},         {"\xF0\x9F\x98", false},     {"\xE4\xB8\xAD\xF0\x9F\x98\x80", true},
        {"\xFF", false},              {std::string("a\0b", 3), true},
    };
    for (const auto& [bytes, valid] : cases) {
        // The prefix is 37 bytes, four groups of eight and five more, so the bytes under test
        // begin partway through a group and a four-byte sequence crosses into the next.
        for (const std::string& prefix : {std::string(), std::string("plain ascii, longer than eight bytes ")}) {
            std::string text = prefix + bytes;
            std::string shown;
            for (unsigned char c : text.substr(prefix.size())) shown += fmt::format("{:02X} ", c);
            EXPECT_EQ(utf8::is_valid(text), valid) << shown << "after " << prefix.size() << " ASCII bytes";
            // With the tail, a cut-off sequence such as E4 B8 is followed by 't' instead of the
            // end of the text, so a missing continuation byte must be caught in both places.
            EXPECT_EQ(utf8::is_valid(text + "tail"), valid) << shown << "with a tail";
        }
    }
}

TEST(Digest, Sha256OfBytesAndOfAFileReadInPieces) {
    EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    test::TempDir dir;
    const std::filesystem::path folder = dir.path();
    std::string big(200'000, 'x');  // several read buffers
    // One differing byte far into the file makes the digest depend on the later pieces and their
    // order; with uniform content, swapped pieces would go unnoticed.
    big[150'000] = 'y';
    ASSERT_TRUE(write_new_file(folder / "big", big, 0600));
    auto from_file = sha256_file_hex(folder / "big");
    ASSERT_TRUE(from_file);
    EXPECT_EQ(*from_file, sha256_hex(big));
    auto missing = sha256_file_hex(folder / "missing");
    ASSERT_FALSE(missing);
    // The error is the system's bare message, without the path, so a caller who wants the file
    // named must add it.
    EXPECT_EQ(missing.error(), "No such file or directory");
}

TEST(UrlScheme, ReadsTheSchemeOrNothing) {
    // The first character must be an ASCII letter, and letters, digits, '+', '-' and '.' may
    // follow up to the first colon. In "notes/a:b.md" the slash comes before the colon, so there
    // is no scheme. The result is in lower case. The NUL row gives its length, 9, to keep the
    // bytes after the NUL.
    const std::pair<std::string_view, std::optional<std::string>> cases[] = {
        {"https://example.com", "https"},
        {"HTTPS://EXAMPLE.COM", "https"},
        {"MailTo:a@b.c", "mailto"},
        {"git+ssh://host/repo", "git+ssh"},
        {"view-source:x", "view-source"},
        {"a.b-c+d:e", "a.b-c+d"},
        {"javascript:alert(1)", "javascript"},
        {"velsor://localhost/index.html", "velsor"},
        {"about:blank", "about"},
        {"x:", "x"},
        {"", std::nullopt},
        {":no-scheme", std::nullopt},
        {"no colon at all", std::nullopt},
        {"1http://x", std::nullopt},            // must begin with a letter
        {"+http://x", std::nullopt},
        {"ht tp://x", std::nullopt},
        {" https://x", std::nullopt},           // no trimming: the caller's text is taken as it is
        {"notes/a:b.md", std::nullopt},         // a relative path with a colon later on
        {"./c:d", std::nullopt},
        {"h\xC3\xA9:x", std::nullopt},          // letters are ASCII only
        {std::string_view("ht\0tp://x", 9), std::nullopt},
    };
    for (const auto& [url, scheme] : cases) EXPECT_EQ(url_scheme(url), scheme) << url;
}

TEST(SecretText, EveryFormOfEveryKeyIsReplaced) {
    // The second key holds characters that change in a query string: its space becomes '+', '/'
    // becomes %2F, '+' becomes %2B and '=' becomes %3D, and both spellings must go. "short" is too
    // short to be replaced, as otherwise ordinary words in a message would be lost.
    const std::vector<std::string> keys = {"sk-0123456789", "a b/c+d=efgh", "short", ""};
    const std::pair<std::string, std::string> cases[] = {
        {"Incorrect API key provided: sk-0123456789.", "Incorrect API key provided: ***."},
        {"sk-0123456789sk-0123456789", "******"},
        {"?api_key=a+b%2Fc%2Bd%3Defgh&n=1 and a b/c+d=efgh", "?api_key=***&n=1 and ***"},
        {"a short word stays", "a short word stays"},
        {"sk-012345678 is not the key", "sk-012345678 is not the key"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(without_secrets(text, keys), expected) << text;
}

TEST(MimeTypes, OneTableForEmbeddedAndLocalFiles) {
    // Only what follows the last dot of the final name decides, so "archive.tar.gz" is looked up
    // as gz and falls back to the general type. "/home/u/.png" still counts as an image, although
    // std::filesystem's extension() would report no extension for that name.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"/index.html", "text/html"},
        {"/assets/index-abc.js", "text/javascript"},
        {"/assets/pdf.worker-x.mjs", "text/javascript"},
        {"/assets/index.css", "text/css"},
        {"/fonts/noto.woff2", "font/woff2"},
        {"/home/u/Pictures/cat.PNG", "image/png"},  // ASCII case does not matter
        {"/home/u/a.JpEg", "image/jpeg"},
        {"/home/u/drawing.svg", "image/svg+xml"},
        {"/home/u/book.pdf", "application/pdf"},
        {"/home/u/clip.webm", "video/webm"},
        {"/home/u/notes.md", "text/plain"},
        {"/home/u/archive.tar.gz", "application/octet-stream"},
        {"/home/u/README", "application/octet-stream"},
        {"/home/u/.png", "image/png"},
        {"/home/u/folder.png/file", "application/octet-stream"},  // only the final name counts
        {"/home/u/trailing.", "application/octet-stream"},
        {"", "application/octet-stream"},
    };
    for (const auto& [path, type] : cases) EXPECT_EQ(mime_type_for_path(path), type) << path;
}

TEST(HomeFolder, UserProfileElseHome) {
    using V = std::optional<std::string>;
    struct Case {
        V profile, home;
        std::optional<std::filesystem::path> expected;
    };
    // USERPROFILE wins when usable, so "/p" beats "/h". With neither usable the result is nullopt,
    // not an empty path, which callers must check before joining names to it.
    const Case cases[] = {
        {"/p", "/h", "/p"},
        {std::nullopt, "/h", "/h"},
        {"", "/h", "/h"},               // empty is no folder
        {"/bad\xFF", "/h", "/h"},       // not UTF-8: as if unset
        {std::nullopt, "", std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        // Both variables are set for every row, so the home folder of the machine running the test
        // cannot leak into the result.
        test::ScopedEnv env{{"USERPROFILE", c.profile}, {"HOME", c.home}};
        EXPECT_EQ(home_folder(), c.expected) << c.profile.value_or("(unset)") << " " << c.home.value_or("(unset)");
    }
}

}  // namespace
