#include "util/json_text.hpp"
#include "util/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace velsor;
using nlohmann::json;
using namespace std::string_literals;

namespace {

// The text handed over in pieces of `size` bytes.
json_text::TextSource in_pieces(const std::string& text, size_t size) {
    return [&text, size, at = size_t{0}]() mutable -> velsor::Result<std::string_view> {
        std::string_view piece = std::string_view(text).substr(std::min(at, text.size()), size);
        at += piece.size();
        return piece;
    };
}

TEST(JsonText, ReadsExactlyOneBoundedValueOfTheWholeText) {
    struct Case {
        std::string text;
        std::string error;  // empty: accepted
    };
    const Case cases[] = {
        {"{\n  \"a\": tru\n}", "at line 2 column 11"},
        {"[1,\n2,\n\n x]", "at line 4 column 2"},
        {"[1,2] \n\0"s, "NUL character at line 2 column 1"},
        {"[1, x] and then \0"s, "NUL character at line 1 column 17"},
        {R"({"a":1})", ""},
        {" [1] \r\n\t", ""},
        {"{\"a\":1}\0{\"a\":2}"s, "NUL character at line 1 column 8"},
        {"{\"a\":1}\0 not json"s, "NUL character at line 1 column 8"},
        {"\"a\0b\""s, "NUL character at line 1 column 3"},
        {"\n\0"s, "NUL character at line 2 column 1"},
        {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        {std::string(128, '[') + std::string(128, ']'), ""},
        {std::string(129, '[') + std::string(129, ']'), "nested too deeply (more than 128 levels)"},
        {std::string(100000, '[') + std::string(100000, ']'), "nested too deeply (more than 128 levels)"},
        {std::string(127, '[') + R"({"a":1})" + std::string(127, ']'), ""},
        {std::string(128, '[') + R"({"a":1})" + std::string(128, ']'), "nested too deeply"},
    };
    for (const auto& c : cases) {
        auto doc = json_text::parse(c.text);
        if (c.error.empty()) {
            EXPECT_TRUE(doc) << c.text.substr(0, 40) << ": " << doc.error();
        } else {
            ASSERT_FALSE(doc) << c.text.substr(0, 40);
            EXPECT_NE(doc.error().find(c.error), std::string::npos) << c.text.substr(0, 40) << ": " << doc.error();
        }
        // Read as it comes in, however it is cut, the text gives the same answer.
        for (size_t size : {1, 2, 3, 7}) {
            auto pieced = json_text::parse(in_pieces(c.text, size));
            ASSERT_EQ(bool(pieced), bool(doc)) << c.text.substr(0, 40) << " in pieces of " << size;
            if (doc) EXPECT_EQ(pieced->root(), doc->root()) << c.text.substr(0, 40);
            else EXPECT_EQ(pieced.error(), doc.error()) << c.text.substr(0, 40) << " in pieces of " << size;
        }
    }
}

TEST(JsonText, ASourceThatFailsGivesItsOwnErrorAndAnEmptyTextCanBeAnObject) {
    int calls = 0;
    auto failing = [&]() -> velsor::Result<std::string_view> {
        if (calls++ == 0) return std::string_view(R"({"a":[1,2)");
        return velsor::fail("the connection closed");
    };
    auto cut = json_text::parse_value(failing);
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error(), "the connection closed");

    const json_text::ReadOptions arguments{.empty_is_object = true};
    EXPECT_EQ(json_text::parse_value("", arguments).value(), json::object());
    EXPECT_FALSE(json_text::parse_value(""));
    EXPECT_FALSE(json_text::parse_value(" ", arguments));
}

TEST(JsonText, ByteMembersBecomeOneByteStringOnlyWhenEveryElementIsAByte) {
    const std::string_view keys[] = {"contents"};
    const json_text::ReadOptions options{.byte_members = keys};
    struct Case {
        const char* text;
        json expected;  // the "contents" member as read
    };
    const Case cases[] = {
        {R"({"contents":[0,1,255]})", json::binary({0, 1, 255})},
        {R"({"contents":[]})", json::binary({})},
        {R"({"contents":[1,256,2]})", json{1, 256, 2}},
        {R"({"contents":[1,-1]})", json{1, -1}},
        {R"({"contents":[1,[2,3],4]})", json{1, {2, 3}, 4}},
        {R"({"contents":[1,"x",{"k":2}]})", json{1, "x", {{"k", 2}}}},
        {R"({"contents":[1.0]})", json{1.0}},
        {R"({"contents":"text"})", json("text")},
        // Only the named member of the top object: the same array elsewhere stays an array.
        {R"({"other":[1,2],"contents":{"contents":[1]}})", json{{"contents", {1}}}},
    };
    for (const auto& c : cases) {
        auto value = json_text::parse_value(c.text, options);
        ASSERT_TRUE(value) << c.text << ": " << value.error();
        EXPECT_EQ((*value)["contents"], c.expected) << c.text;
        if (value->contains("other")) EXPECT_EQ((*value)["other"], json({1, 2}));
    }
    auto deep = json_text::parse_value(R"({"contents":[1,)" + std::string(200, '[') + std::string(200, ']') + "]}",
                                       options);
    ASSERT_FALSE(deep);
    EXPECT_NE(deep.error().find("nested too deeply"), std::string::npos);
}

// Byte strings are read past the JSON reader for speed; whatever that path
// takes or leaves, the text must read as the reader alone reads it.
TEST(JsonText, AByteStringReadsAsTheReaderReadsItHoweverTheTextIsCut) {
    const std::string_view keys[] = {"contents"};
    const json_text::ReadOptions bytes{.byte_members = keys};
    std::string many = R"({"contents":[)";
    std::vector<uint8_t> expected;
    for (int i = 0; i < 3000; ++i) {
        expected.push_back(static_cast<uint8_t>((i * 37) % 256));
        many += (i ? "," : "") + std::to_string(expected.back());
    }
    many += "]}";
    const std::string cases[] = {
        many,
        R"({"contents":[1,2,3,4,5,6,7,8]})",
        R"({"contents":[1,2 ,3, 4,5]})",
        R"({"contents":[10,200,255,0,0,9]})",
        R"({"contents":[1,2,3,256,4,5]})",
        R"({"contents":[1,2,3,-4,5]})",
        R"({"contents":[1,2,3,4.5,6]})",
        R"({"contents":[1,2,3,4,]})",
        R"({"contents":[1,2,3,,4]})",
        R"({"contents":[1,2,03,4]})",
        R"({"contents":[1,2,3,4,5x]})",
        R"({"contents":[1,2,3,4,x]})",
        "{\"contents\":[1,2,3,4,\n5,6,x]}",
        R"({"contents":[1,2,3,1000,4]})",
        R"({"contents":[1,2,3)",
    };
    for (const auto& text : cases) {
        auto plain = json_text::parse_value(text);
        for (size_t size : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{64}, text.size()}) {
            auto read = json_text::parse_value(in_pieces(text, size), bytes);
            const std::string label = text.substr(0, 40) + " in pieces of " + std::to_string(size);
            ASSERT_EQ(bool(read), bool(plain)) << label << ": " << (read ? "" : read.error());
            if (!plain) {
                EXPECT_EQ(read.error(), plain.error()) << label;
                continue;
            }
            const json& contents = (*read)["contents"];
            if (contents.is_binary()) {
                const auto& got = contents.get_binary();
                EXPECT_EQ(json(std::vector<unsigned>(got.begin(), got.end())), (*plain)["contents"]) << label;
            } else {
                EXPECT_EQ(contents, (*plain)["contents"]) << label;
            }
        }
    }
    auto big = json_text::parse_value(in_pieces(many, 65536), bytes);
    ASSERT_TRUE(big);
    EXPECT_EQ((*big)["contents"].get_binary(), expected);
}

TEST(JsonText, RepeatedKeysAreKnownPerObject) {
    auto doc = json_text::parse(R"({"a":1,"b":{"c":1,"c":2,"d":0,"d":1},"a":3})");
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->repeated_key(doc->root()), "a");
    EXPECT_EQ(doc->repeated_key(doc->root()["b"]), "c");
    EXPECT_EQ(doc->root()["a"], 3);

    auto marked = json_text::parse_marking_repeats(R"({"x":{"c":1,"c":2,"d":0,"d":1},"y":{}})");
    ASSERT_TRUE(marked);
    EXPECT_EQ(json_text::repeated_keys((*marked)["x"]), (std::vector<std::string>{"c", "d"}));
    EXPECT_TRUE(json_text::repeated_keys((*marked)["y"]).empty());
    EXPECT_EQ(json_text::parse_marking_repeats("\"\xff\"").error(), "invalid UTF-8");
}

// An error quotes the last bytes read; those that are not UTF-8 come back as
// U+FFFD, so the error can be written out wherever it goes.
TEST(JsonText, AnErrorNeverCarriesBytesThatAreNotUtf8) {
    for (std::string_view text : {"{\"x\":\"\xff\"}", "[\"\xc3\"]", "\xfe"}) {
        auto parsed = json_text::parse(text);
        ASSERT_FALSE(parsed) << text;
        EXPECT_TRUE(utf8::is_valid(parsed.error())) << parsed.error();
    }
}

}  // namespace
