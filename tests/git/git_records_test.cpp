// Reading git's output into the records the panel shows.

#include "git/git_paths.hpp"
#include "git/git_records.hpp"

#include <gtest/gtest.h>

using namespace velsor::git;
using nlohmann::ordered_json;

namespace {

std::string entries(const std::vector<GitFileStatus>& files) {
    std::string out;
    for (const auto& f : files) out += (f.staged ? "+" : "-") + f.status + " " + f.path + "\n";
    return out;
}

TEST(Porcelain, EachColumnGivesItsOwnEntry) {
    struct Case {
        const char* output;
        const char* expected;
    } cases[] = {
        {"MM a.txt\n", "+M a.txt\n-M a.txt\n"},
        {"?? new.txt\n", "-? new.txt\n"},
        {" D gone.md\nA  added.md\n", "-D gone.md\n+A added.md\n"},
        {"R  old.md -> new.md\n", "+R old.md -> new.md\n"},
        {"UU both.md\r\n", "+U both.md\n-U both.md\n"},
        {"?? \"a\\tb.md\"\n", "-? \"a\\tb.md\"\n"},            // quoted by git: kept as it is
        {"?? 中文.md\n", "-? 中文.md\n"},                       // UTF-8: as it is
        {"?? \351.txt\n", "-? \"\\351.txt\"\n"},               // not UTF-8: git's quoted form
        {"R  \351 -> ok.md\n", "+R \"\\351\" -> ok.md\n"},      // each side of a rename on its own
        {" R \351 -> ok.md\n", "-R \"\\351\" -> ok.md\n"},      // a rename in the work tree column too
        {"M\n?? \nMM\n", ""},                                  // shorter than 4 bytes
    };
    for (const auto& c : cases) EXPECT_EQ(entries(parse_porcelain(c.output)), c.expected) << c.output;
}

TEST(Records, KeysKeepTheirDeclaredOrder) {
    GitStatus status{true, "main", {{"a.md", "M", true}}};
    EXPECT_EQ(to_json(status).dump(),
              R"({"is_repo":true,"branch":"main","files":[{"path":"a.md","status":"M","staged":true}]})");
    EXPECT_EQ(to_json(GitLogEntry{"h", "m", "a", "d"}).dump(), R"({"hash":"h","message":"m","author":"a","date":"d"})");
    EXPECT_EQ(to_json(GitRemote{"origin", "u"}).dump(), R"({"name":"origin","url":"u"})");
}

// The reply written straight from git's output reads exactly as the records
// dumped, whatever a path holds that JSON must escape.
TEST(Porcelain, StatusTextIsTheRecordsDumped) {
    const char* outputs[] = {
        "",
        "MM a.txt\n?? new.txt\n D gone.md\r\nR  old.md -> new.md\n",
        "?? q\"uo\\te.md\n?? tab\there\x01\x1f\x7f.md\n",  // core.quotePath=false leaves these to JSON
        "?? \351.txt\nR  \351 -> ok.md\nA  \xe4\xb8\xad\xe6\x96\x87/\xf0\x9f\x98\x80.md\n",
        "M\n?? \nMM\n",
        "?? last\r",  // a "\r" with no line feed after it is part of the name
    };
    for (bool is_repo : {true, false}) {
        for (std::string_view branch : {"main", "we\"ird\\\n"}) {
            for (const char* output : outputs) {
                GitStatus records{is_repo, std::string(branch), parse_porcelain(output)};
                EXPECT_EQ(status_json(is_repo, branch, output), to_json(records).dump()) << output;
            }
        }
    }
}

TEST(Remotes, FirstLineOfEachNameGivesTheUrl) {
    auto remotes = parse_remotes(
        "origin\thttps://a/x.git (fetch)\n"
        "origin\thttps://b/x.git (push)\n"
        "lonely\n"
        "back\u3000/srv/back.git (fetch)\n");
    ASSERT_EQ(remotes.size(), 2u);
    EXPECT_EQ(remotes[0].name, "origin");
    EXPECT_EQ(remotes[0].url, "https://a/x.git");
    EXPECT_EQ(remotes[1].name, "back");
    EXPECT_EQ(remotes[1].url, "/srv/back.git");
}

TEST(Log, LinesOfExactlyFourFields) {
    using namespace std::string_literals;
    auto log = parse_log("abc\0fix: a|b\0Ann|Lee\0002024-01-02 03:04:05 +0000\nno fields here\nh\0s\0a\nh\0s\0a\0d\0x\n"s);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].hash, "abc");
    EXPECT_EQ(log[0].message, "fix: a|b");
    EXPECT_EQ(log[0].author, "Ann|Lee");
    EXPECT_EQ(log[0].date, "2024-01-02 03:04:05 +0000");
}

TEST(QuotedPaths, RoundTripAndPlainTextStaysPlain) {
    for (std::string bytes : {std::string("\351.txt"), std::string("a\tb\"c\\d\n"), std::string("\x01\x7f\xff"),
                              std::string("中文")}) {
        std::string quoted = quote_path(bytes);
        EXPECT_EQ(unquote_path(quoted), bytes) << quoted;
    }
    EXPECT_EQ(quote_path("\351.txt"), "\"\\351.txt\"");
    EXPECT_EQ(unquote_path("\"a\\tb\""), "a\tb");
    for (const char* plain : {"plain.md", "\"", "\"unterminated", "\"bad\\q\"", "\"a\"b\"", "\"\\3\"", "x\"y\""}) {
        EXPECT_EQ(unquote_path(plain), plain);
    }
}

}  // namespace
