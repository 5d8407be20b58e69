// Reading git's output into the records the panel shows.

#include "git/git_paths.hpp"
#include "git/git_records.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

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

// Records as `git status --porcelain=v2 -z` writes them, each with its NUL.
const std::string kId(40, 'a');
std::string changed(std::string_view xy, std::string_view path, std::string_view sub = "N...") {
    return fmt::format("1 {} {} 100644 100644 100644 {} {} {}", xy, sub, kId, kId, path) + '\0';
}
std::string renamed(std::string_view xy, std::string_view to, std::string_view from) {
    return fmt::format("2 {} N... 100644 100644 100644 {} {} R100 {}", xy, kId, kId, to) + '\0' + std::string(from) + '\0';
}
std::string unmerged(std::string_view xy, std::string_view path) {
    return fmt::format("u {} N... 100644 100644 100644 100644 {} {} {} {}", xy, kId, kId, kId, path) + '\0';
}
std::string untracked(std::string_view path) { return "? " + std::string(path) + '\0'; }

TEST(Porcelain, EachColumnGivesItsOwnEntry) {
    using namespace std::string_literals;
    struct Case {
        std::string output;
        const char* expected;
    } cases[] = {
        {changed("MM", "a.txt"), "+M a.txt\n-M a.txt\n"},
        {untracked("new.txt"), "-? new.txt\n"},
        {changed(".D", "gone.md") + changed("A.", "added.md"), "-D gone.md\n+A added.md\n"},
        {renamed("R.", "new.md", "old.md"), "+R old.md -> new.md\n"},  // the new name comes first
        {changed("MM", "sp ace.md") + "! ignored.log\0"s, "+M sp ace.md\n-M sp ace.md\n"},  // ignored: left out
        // An unmerged file is one conflict entry, whichever sides touched it.
        {unmerged("UU", "both.md") + unmerged("AA", "added.md") + unmerged("DD", "gone.md") + unmerged("AU", "a") +
             unmerged("UD", "b") + unmerged("UA", "c") + unmerged("DU", "d"),
         "!UU both.md\n!AA added.md\n!DD gone.md\n!AU a\n!UD b\n!UA c\n!DU d\n"},
        {changed("AD", "x"), "+A x\n-D x\n"},  // two ordinary columns, not a conflict
        {untracked("nl name.md") + untracked("a\tb.md") + untracked("last\r"), "-? nl name.md\n-? a\tb.md\n-? last\r\n"},
        {untracked("中文.md"), "-? 中文.md\n"},
        {untracked("\351.txt"), "-? \"\\351.txt\"\n"},              // not UTF-8: git's quoted form
        {untracked("\"q\"") + untracked("\"x"), "-? \"\\\"q\\\"\"\n-? \"x\n"},  // only what would read as quoted
        {changed("M.", "\351 a b"), "+M \"\\351 a b\"\n"},
        {renamed("R.", "ok.md", "\351"), "+R \"\\351\" -> ok.md\n"},          // each side of a rename on its own
        {renamed(".R", "new b.md", "a -> b.md"), "-R \"a -> b.md\" -> new b.md\n"},  // an arrow in a side is quoted
        {untracked("a -> b.md"), "-? a -> b.md\n"},                     // but not in a name of its own
        {"1 M\0? \0# branch.oid x\0"s + "1 .M N... 100644\0"s, ""},      // cut short, or a header
        {"? no end"s, "-? no end\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(entries(parse_porcelain(c.output)), c.expected) << c.output;
}

// git's submodule field tells of the work tree, so it goes with the unstaged
// entry only; a submodule with nothing in its work tree has no such key.
TEST(Porcelain, ASubmodulesStateGoesWithItsWorkTreeEntry) {
    struct Case {
        std::string output;
        const char* expected;  // per entry: staged or not, letter, "/" and the state
    } cases[] = {
        {changed(".M", "sub", "S.M."), "-M/.M. "},  // changes inside only
        {changed(".M", "sub", "S..U"), "-M/..U "},  // untracked files inside only
        {changed(".M", "sub", "SC.."), "-M/C.. "},  // another commit checked out
        {changed(".M", "sub", "SCM."), "-M/CM. "},
        {changed("MM", "sub", "S.MU"), "+M/ -M/.MU "},  // the staged commit is an ordinary entry
        {changed("A.", "sub", "S..."), "+A/ "},
        {changed(".M", "file.md"), "-M/ "},
    };
    for (const auto& c : cases) {
        std::string got;
        for (const auto& f : parse_porcelain(c.output)) got += (f.staged ? "+" : "-") + f.status + "/" + f.submodule + " ";
        EXPECT_EQ(got, c.expected) << c.output;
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
        changed("MM", "a.txt") + untracked("new.txt") + changed(".D", "gone.md\r") + renamed("R.", "new.md", "old.md"),
        untracked("q\"uo\\te.md") + untracked("tab\there\x01\x1f\x7f.md"),  // names as they are, escaped by JSON
        untracked("\351.txt") + renamed("R.", "ok.md", "\351") + changed("A.", "\xe4\xb8\xad\xe6\x96\x87/\xf0\x9f\x98\x80.md"),
        "1 M\0? \0"s,
        "? last\r"s,
        unmerged("UU", "both.md") + changed("M.", "fine.md") + unmerged("AA", "a\"b.md"),
        changed("MM", "sub", "S.MU") + changed(".M", "deep/s\"q", "SC.."),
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
