// The one charset decoder, by the names pages and services give.

#include "util/charset.hpp"

#include <gtest/gtest.h>

#include <optional>

using namespace velsor;

namespace {

// Labels are matched without regard to case or outer spaces. An unknown label gives no text at
// all, while bad bytes under a known label become U+FFFD.
TEST(Charset, DecodesWhatEachNameMeansAndKnowsWhenItDoesNot) {
    // Literals are split where a digit would join the hex escape, and those with zero bytes carry
    // their length. UTF-16 without a mark is read as little-endian. The pair D83D DE00 gives
    // 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600.
    struct Case {
        const char* label;
        std::string bytes;
        std::optional<std::string> text;
    } cases[] = {
        {"windows-1252", "\x93quoted\x94 \x80" "5", "\u201Cquoted\u201D \u20AC" "5"},
        {"ISO-8859-1", "\x80\x81 caf\xE9", "\u20AC\u0081 caf\u00E9"},  // read as windows-1252, as browsers do
        {" us-ascii ", "\x9D", "\u009D"},
        {"windows-1251", "\xCF\xF0\xE8", "\u041F\u0440\u0438"},
        {"windows-1250", "\x8A\xE8", "\u0160\u010D"},
        {"GBK", "\xC4\xE3\xBA\xC3", "\u4F60\u597D"},
        {"gb2312", "\x81\x30\x81\x30", "\u0080"},  // a four-byte gb18030 code
        {"utf-16", std::string("h\0i\0", 4), "hi"},
        {"UTF-16BE", std::string("\0h\xD8\x3D\xDE\x00", 6), "h\U0001F600"},
        {"shift_jis", "\x82\xA0\x82", "\u3042\uFFFD"},
        {"windows-31j", "\x5C\x80\xB1\xF0\x40\xA0", "\\\u0080\uFF71\uE000\uFFFD"},  // as WHATWG: 0x80 stays, user rows are private use
        {"euc-kr", "\xC7\xD1", "\uD55C"},
        {"koi8-r", "\xF0", "\u041F"},
        {"utf8", "a\xFF", "a\uFFFD"},
        {"no-such-set", "x", std::nullopt},
        {"latin1//TRANSLIT", "x", std::nullopt},
        {"", "x", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(charset::decode(c.bytes, c.label), c.text) << c.label;
}

TEST(Charset, ABodyIsReadByItsMarkThenItsContentTypeThenAsUtf8) {
    const std::pair<std::optional<std::string_view>, std::string> types[] = {
        {"text/html; charset=\"Windows-1252\"; q=1", "caf\u00E9"},
        {"text/html;charset=koi8-r", "caf\u0418"},
        {"text/html", "caf\uFFFD"},
        {"text/html; charset=bogus", "caf\uFFFD"},
        {std::nullopt, "caf\uFFFD"},
    };
    // The same four bytes go through each header, so only the charset choice changes the last
    // letter. An unknown charset falls back to UTF-8 instead of failing.
    for (const auto& [type, text] : types) EXPECT_EQ(charset::decode_body_text("caf\xE9", type), text);
    EXPECT_EQ(charset::decode_body_text("\xEF\xBB\xBFok", "text/plain; charset=gbk"), "ok");
    // FF FE marks little-endian UTF-16 and overrules the gbk header. The mark itself is not part
    // of the text.
    EXPECT_EQ(charset::decode_body_text(std::string("\xFF\xFEo\0", 4), "text/plain; charset=gbk"), "o");
}

}  // namespace
