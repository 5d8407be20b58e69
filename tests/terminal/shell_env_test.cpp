/*
 * Tests what is read from the shell start-up files of a home folder without running a shell. One
 * test checks the rule for a single export line, the next the merged list of exports from several
 * files, and the last the functions whose bodies hold exports. The files are written into a
 * temporary home, and the results are compared in order, since the order is part of the behaviour.
 */
#include "terminal/shell_env.hpp"

#include "support/serve_process.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace velsor::terminal;
namespace fs = std::filesystem;

namespace {

// The stream is a temporary, so it is closed and the text is on disk when the statement ends.
void put(const fs::path& home, const char* name, const std::string& text) { std::ofstream(home / name) << text; }

}  // namespace

TEST(ShellEnv, ExportLineRule) {
    // Quotes go only as a matching pair, so a lone quote, being both first and last character,
    // stays. Nothing is expanded and no trailing comment is cut. A name may start with a digit or
    // hold Greek letters, but a hyphen or an empty name refuses the line.
    struct Case {
        const char* line;
        std::optional<EnvPair> pair;
    } cases[] = {
        {"export A=\"a b\"", EnvPair{"A", "a b"}},
        {"export A='x'", EnvPair{"A", "x"}},
        {"export A=\"x'", EnvPair{"A", "\"x'"}},
        {"export A=\"", EnvPair{"A", "\""}},
        {"export 1X=y", EnvPair{"1X", "y"}},
        {"export MY-VAR=y", std::nullopt},
        {"export =y", std::nullopt},
        {"export A=1 # note", EnvPair{"A", "1 # note"}},
        {"export P=$HOME/bin", EnvPair{"P", "$HOME/bin"}},
        {"export B=x=y", EnvPair{"B", "x=y"}},
        {"export  C =  spaced ", EnvPair{"C", "spaced"}},
        {"export NOEQ", std::nullopt},
        {"exportA=1", std::nullopt},
        {"export \u039a=\u03bb", EnvPair{"\u039a", "\u03bb"}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_export_line(c.line), c.pair) << c.line;
}

TEST(ShellEnv, ExportsFirstFileWinsAndSortedByLowerCase) {
    velsor::test::TempDir home;
    put(home.path(), ".bashrc", "export b=2\r\nexport A=1\nif true; then\n  export c=3\nfi\n");
    put(home.path(), ".zshrc", "export A=zsh\nexport PATH=/z\n");
    put(home.path(), ".profile", "export Path=/p\n");
    put(home.path(), ".bash_profile", "\xff export BAD=1\n");  // not UTF-8: skipped whole
    auto pairs = shell_env_vars(home.path());
    // PATH and Path are equal in lower case but are separate names, so both stay. The CR after b=2
    // is gone, and the indented export inside the if block counts.
    EXPECT_EQ(pairs, (std::vector<EnvPair>{{"A", "1"}, {"b", "2"}, {"c", "3"}, {"PATH", "/z"}, {"Path", "/p"}}));
    EXPECT_TRUE(shell_env_vars(fs::path(home.path()) / "missing").empty());
}

TEST(ShellEnv, FunctionsWithExports) {
    velsor::test::TempDir home;
    // The one-line proxy gives no entry. In work, braces in quotes or after # do not end the body,
    // so blue still belongs to it, while the line with the escaped brace does end esc, before
    // AFTER.
    put(home.path(), ".zshrc",
        "# comment\n"
        "proxy() { export FOO=1 ; }\n"
        "function work {\n"
        "  export COLOR=red\n"
        "  echo \"}\" '}' # }\n"
        "  export COLOR=blue\n"
        "}\n"
        "export OUTSIDE=1\n"
        "empty() {\n  echo none\n}\n"
        "esc() {\n  export E=1\n  \\}\n  export AFTER=1\n}\n");
    put(home.path(), ".bashrc",
        "work() {\n  export COLOR=green\n}\n"
        "empty() {\n  export NOW=1\n}\n"
        "open_ended() {\n  export LAST=1\n");
    auto functions = shell_functions(home.path());
    // For functions .zshrc wins over .bashrc, the reverse of the exports above, so the green work
    // is dropped. open_ended is listed although its file ends before a closing brace.
    ASSERT_EQ(functions.size(), 4u);
    EXPECT_EQ(functions[0].name, "work");
    EXPECT_EQ(functions[0].env_vars, (std::vector<EnvPair>{{"COLOR", "red"}, {"COLOR", "blue"}}));
    EXPECT_EQ(functions[1].name, "esc");
    EXPECT_EQ(functions[1].env_vars, (std::vector<EnvPair>{{"E", "1"}}));
    // A function without exports takes no name: the later one of the name counts.
    EXPECT_EQ(functions[2].name, "empty");
    EXPECT_EQ(functions[2].env_vars, (std::vector<EnvPair>{{"NOW", "1"}}));
    EXPECT_EQ(functions[3].name, "open_ended");
    EXPECT_EQ(functions[3].env_vars, (std::vector<EnvPair>{{"LAST", "1"}}));
}
