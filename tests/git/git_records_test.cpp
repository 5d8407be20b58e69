// Reading git's output into the records the panel shows.

#include "git/git_paths.hpp"
#include "git/git_records.hpp"

#include <gtest/gtest.h>

using namespace velsor::git;
using nlohmann::ordered_json;

namespace {

std::string entries(const std::vector<GitFileStatus>& files) {
    std::string out;
    for (const auto& f : files) {
        out += f.conflict.empty() ? (f.staged ? "+" : "-") + f.status : "!" + f.conflict;
        out += " " + f.path + "\n";
    }
    return out;
}

TEST(Porcelain, EachColumnGivesItsOwnEntry) {
    using namespace std::string_literals;
    struct Case {
        std::string output;  // as `git status --porcelain=v1 -z` writes it
        const char* expected;
    } cases[] = {
        {"MM a.txt\0"s, "+M a.txt\n-M a.txt\n"},
        {"?? new.txt\0"s, "-? new.txt\n"},
        {" D gone.md\0A  added.md\0"s, "-D gone.md\n+A added.md\n"},
        {"R  new.md\0old.md\0"s, "+R old.md -> new.md\n"},          // the new name comes first
        // An unmerged file is one conflict entry, whichever sides touched it.
        {"UU both.md\0AA added.md\0DD gone.md\0AU a\0UD b\0UA c\0DU d\0"s,
         "!UU both.md\n!AA added.md\n!DD gone.md\n!AU a\n!UD b\n!UA c\n!DU d\n"},
        {"AD x\0"s, "+A x\n-D x\n"},  // two ordinary columns, not a conflict
        {"?? nl name.md\0?? a\tb.md\0?? last\r\0"s, "-? nl name.md\n-? a\tb.md\n-? last\r\n"},  // as they are
        {"?? 中文.md\0"s, "-? 中文.md\n"},
        {"?? \351.txt\0"s, "-? \"\\351.txt\"\n"},                  // not UTF-8: git's quoted form
        {"?? \"q\"\0?? \"x\0"s, "-? \"\\\"q\\\"\"\n-? \"x\n"},       // only what would read as quoted is quoted
        {"R  ok.md\0\351\0"s, "+R \"\\351\" -> ok.md\n"},          // each side of a rename on its own
        {" R new b.md\0a -> b.md\0"s, "-R \"a -> b.md\" -> new b.md\n"},  // an arrow in a side is quoted
        {"?? a -> b.md\0"s, "-? a -> b.md\n"},                      // but not in a name of its own
        {"M\0?? \0MM\0"s, ""},                                     // shorter than 4 bytes
        {"?? no end"s, "-? no end\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(entries(parse_porcelain(c.output)), c.expected) << c.output;
}

// What git's v2 status says of a submodule goes with the v1 entry of its
// work tree only, found by the name's bytes; files keep no such key.
TEST(Porcelain, ASubmodulesStateGoesWithItsWorkTreeEntry) {
    using namespace std::string_literals;
    const std::string id(40, 'a');
    auto record = [&](std::string_view xy, std::string_view sub, std::string_view path) {
        return "1 "s + std::string(xy) + " " + std::string(sub) + " 160000 160000 160000 " + id + " " + id + " " +
               std::string(path) + '\0';
    };
    const SubmoduleStates states = parse_submodule_states(
        record(".M", "S.M.", "in side") + record(".M", "S..U", "untracked") + record(".M", "SC..", "moved") +
        record("MM", "S.MU", "both") + record(".M", "N...", "file.md") + record("A.", "S...", "added") +
        record(".M", "SCM.", "\351") + "2 R. S... 160000 160000 160000 "s + id + " " + id + " R100 new\0old\0"s +
        "? loose\0# branch.oid x\0"s + record(".M", "S.M.", "cut") .substr(0, 20));
    EXPECT_EQ(states, (SubmoduleStates{{"in side", ".M."}, {"untracked", "..U"}, {"moved", "C.."}, {"both", ".MU"},
                                       {"\351", "CM."}}));
    struct Case {
        std::string output;
        const char* expected;  // per entry: staged or not, letter, "/" and the state
    } cases[] = {
        {" M in side\0"s, "-M/.M. "},  // changes inside only
        {" M untracked\0"s, "-M/..U "},
        {" M moved\0"s, "-M/C.. "},  // another commit checked out
        {"MM both\0"s, "+M/ -M/.MU "},  // the staged commit is an ordinary entry
        {" M \351\0"s, "-M/CM. "},    // found by its bytes, listed in the quoted form
        {" M file.md\0?? moved/x\0"s, "-M/ -?/ "},
    };
    for (const auto& c : cases) {
        std::string got;
        for (const auto& f : parse_porcelain(c.output, states)) got += (f.staged ? "+" : "-") + f.status + "/" + f.submodule + " ";
        EXPECT_EQ(got, c.expected) << c.output;
        EXPECT_EQ(status_json(true, "main", c.output, "", states),
                  to_json(GitStatus{true, "main", parse_porcelain(c.output, states)}).dump());
    }
}

TEST(Records, KeysKeepTheirDeclaredOrder) {
    GitStatus status{true, "main", {{"a.md", "M", true}}};
    EXPECT_EQ(to_json(status).dump(),
              R"({"is_repo":true,"branch":"main","files":[{"path":"a.md","status":"M","staged":true}]})");
    EXPECT_EQ(to_json(GitLogEntry{"h", "m", "a", "d"}).dump(), R"({"hash":"h","message":"m","author":"a","date":"d"})");
    EXPECT_EQ(to_json(GitRemote{"origin", "u"}).dump(), R"({"name":"origin","url":"u"})");
    EXPECT_EQ(to_json(GitRemote{"origin", "u", true}).dump(), R"({"name":"origin","url":"u","upstream":true})");
    EXPECT_EQ(to_json(GitFileStatus{"c.md", "U", false, "AA"}).dump(),
              R"({"path":"c.md","status":"U","staged":false,"conflict":"AA"})");
    EXPECT_EQ(to_json(GitFileStatus{"sub", "M", false, "", ".M."}).dump(),
              R"({"path":"sub","status":"M","staged":false,"submodule":".M."})");
}

// The reply written straight from git's output reads exactly as the records
// dumped, whatever a path holds that JSON must escape.
TEST(Porcelain, StatusTextIsTheRecordsDumped) {
    using namespace std::string_literals;
    const std::string outputs[] = {
        "",
        "MM a.txt\0?? new.txt\0 D gone.md\r\0R  new.md\0old.md\0"s,
        "?? q\"uo\\te.md\0?? tab\there\x01\x1f\x7f.md\0"s,  // names as they are, escaped by JSON
        "?? \351.txt\0R  ok.md\0\351\0A  \xe4\xb8\xad\xe6\x96\x87/\xf0\x9f\x98\x80.md\0"s,
        "M\0?? \0MM\0"s,
        "?? last\r"s,
        "UU both.md\0M  fine.md\0AA a\"b.md\0"s,
    };
    for (bool is_repo : {true, false}) {
        for (std::string_view branch : {"main", "we\"ird\\\n"}) {
            for (const std::string& output : outputs) {
                for (std::string_view operation : {"", "merge"}) {
                    GitStatus records{is_repo, std::string(branch), parse_porcelain(output), std::string(operation)};
                    EXPECT_EQ(status_json(is_repo, branch, output, operation), to_json(records).dump()) << output;
                }
            }
        }
    }
}

TEST(Remotes, FirstLineOfEachNameGivesTheWholeUrl) {
    auto remotes = parse_remotes(
        "origin\thttps://a/x.git (fetch)\n"
        "origin\thttps://b/x.git (push)\n"
        "lonely\n"
        "mine\t~/My Repos/x.git (fetch)\n"
        "part\thttps://h/a b.git (fetch) [blob:none]\n"
        "odd\t/srv/(push) (x).git (push)\n");
    std::vector<std::string> got;
    for (const auto& r : remotes) got.push_back(r.name + "=" + r.url);
    EXPECT_EQ(got, (std::vector<std::string>{"origin=https://a/x.git", "mine=~/My Repos/x.git", "part=https://h/a b.git",
                                             "odd=/srv/(push) (x).git"}));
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
