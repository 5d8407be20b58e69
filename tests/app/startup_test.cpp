// The start-up path choice and the command line.

#include "app/command_line.hpp"
#include "app/startup_path.hpp"
#include "support/serve_process.hpp"

#include <gtest/gtest.h>

#include <filesystem>

using namespace velsor;

namespace {

// Checks the two functions that read the program's arguments, called directly and without starting
// the program. choose_startup_path picks the first argument that looks like a document or is an
// existing folder; parse_command_line yields the serve options, the absolute initial file and the
// automation switch, or an error text. Most cases stand in tables, and the folder to resolve
// against is passed in, so the test's own working folder plays no part.
struct PathCase {
    std::vector<std::string> args;
    std::optional<std::string> chosen;
};

TEST(StartupPath, ChoosesTheFirstDocumentOrFolder) {
    test::TempDir tmp;
    // Two real folders whose names look like files: ".old" is no document suffix, so "site.old"
    // can be chosen only because it exists.
    std::filesystem::create_directories(std::filesystem::path(tmp.path()) / "site.old");
    std::filesystem::create_directories(std::filesystem::path(tmp.path()) / "folder.md");
    // Options and a lone "-" are passed over, but an empty argument is taken and hides the B.md
    // after it. Names without a suffix count as documents, among them "notes." and ".gitignore".
    // Names with a suffix that is not listed, such as "book.xlsm" and "archive.tar.gz", are
    // skipped and the search goes on to "old.xls".
    const std::vector<PathCase> cases = {
        {{}, std::nullopt},
        {{"-x", "notes.md"}, "notes.md"},
        {{"--", "-", "--serve", "a.txt"}, "a.txt"},
        {{"A.md", "B.md"}, "A.md"},
        {{"", "B.md"}, ""},
        {{"Report.PDF"}, "Report.PDF"},
        {{"book.xlsm", "archive.tar.gz", "old.xls"}, "old.xls"},
        {{"Makefile"}, "Makefile"},
        {{"notes."}, "notes."},
        {{".gitignore"}, ".gitignore"},
        {{"dir/.env"}, "dir/.env"},
        {{"a.b/Makefile"}, "a.b/Makefile"},
        {{"site.old"}, "site.old"},                 // an existing folder, whatever its name
        {{"missing.old", "x.rs"}, "x.rs"},
        {{"notes.md/"}, std::nullopt},              // the last component is notes.md, the text ends in "/"
        {{"folder.md/"}, "folder.md/"},             // unless it is an existing folder
        {{"photo.JPEG"}, "photo.JPEG"},
        {{"Ünïcode.MD"}, "Ünïcode.MD"},             // lower-casing beyond ASCII
        {{"main.\xE2\x84\xAAT"}, "main.\xE2\x84\xAAT"},  // KELVIN SIGN lower-cases to "k": ".kt"
        {{"file.mdx"}, std::nullopt},
        {{"C:\\work\\notes.md\\"}, std::nullopt},
    };
    for (const auto& c : cases) {
        // The brackets make an empty argument visible in a failure message.
        std::string shown;
        for (const auto& a : c.args) shown += "[" + a + "]";
        SCOPED_TRACE(shown);
        EXPECT_EQ(choose_startup_path(c.args, tmp.path()), c.chosen);
    }
}

TEST(StartupPath, TheListHasItsFiftyEightSuffixes) {
    auto list = startup_extensions();
    // Pins the size and both ends of the list, so adding or removing a suffix means changing this
    // test too.
    ASSERT_EQ(list.size(), 58u);
    EXPECT_EQ(list.front(), ".md");
    EXPECT_EQ(list.back(), ".xls");
}

struct LineCase {
    std::vector<std::string> args;
    bool ok;
    bool serve;
    std::string host;
    uint16_t port;
};

TEST(CommandLine, ServeOptionsAndLoopbackHosts) {
    const std::vector<LineCase> cases = {
        {{}, true, false, "127.0.0.1", 0},
        {{"--serve"}, true, true, "127.0.0.1", 0},
        {{"--serve=127.0.0.1:8123"}, true, true, "127.0.0.1", 8123},
        {{"--serve=127.1.2.3:0"}, true, true, "127.1.2.3", 0},
        {{"--serve=localhost:9000"}, true, true, "127.0.0.1", 9000},
        {{"--serve=[::1]:9000"}, true, true, "::1", 9000},
        {{"--serve=0.0.0.0:9000"}, false, false, "", 0},
        {{"--serve=192.168.1.2:9000"}, false, false, "", 0},
        {{"--serve=[::]:9000"}, false, false, "", 0},
        {{"--serve=example.com:80"}, false, false, "", 0},
        {{"--serve=127.0.0.1:65536"}, false, false, "", 0},
        {{"--serve=127.0.0.1:"}, false, false, "", 0},
        {{"--serve=127.0.0.1"}, false, false, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args.front());
        auto line = parse_command_line(c.args, "/work", false);
        ASSERT_EQ(line.has_value(), c.ok) << (line ? "" : line.error());
        // The host and port of a refused row are placeholders and must not be compared: a refused
        // line holds no value to read.
        if (!c.ok) {
            EXPECT_NE(line.error().find("loopback"), std::string::npos) << line.error();
            continue;
        }
        EXPECT_EQ(line->serve, c.serve);
        EXPECT_EQ(line->serve_host, c.host);
        EXPECT_EQ(line->serve_port, c.port);
    }
}

TEST(CommandLine, InitialFileIsMadeAbsoluteAndKeepsItsBytes) {
    // "--serve" is not taken for a path, so docs/a.md is chosen and joined to the folder given.
    auto relative = parse_command_line(std::vector<std::string>{"--serve", "docs/a.md"}, "/home/u", false);
    ASSERT_TRUE(relative);
    EXPECT_EQ(relative->initial_file, "/home/u/docs/a.md");
    auto absolute = parse_command_line(std::vector<std::string>{"/x/B.md"}, "/home/u", false);
    EXPECT_EQ(absolute->initial_file, "/x/B.md");
    // An empty argument stays empty; joined to the folder it would turn into the folder's own
    // path.
    auto empty = parse_command_line(std::vector<std::string>{""}, "/home/u", false);
    EXPECT_EQ(empty->initial_file, "");
    // The invalid byte passes through unchanged. Replaced here, it would name a different file,
    // and the later refusal would have nothing to notice.
    auto bad_bytes = parse_command_line(std::vector<std::string>{"caf\xE9.md"}, "/h", false);
    ASSERT_TRUE(bad_bytes);
    EXPECT_EQ(bad_bytes->initial_file, "/h/caf\xE9.md");
}

TEST(CommandLine, AutomationOnlyWhenBuiltIn) {
    std::vector<std::string> args{"--automation"};
    // Without built-in automation the option is no error; the line still parses and the switch
    // stays off.
    EXPECT_FALSE(parse_command_line(args, "/", false)->automation);
    EXPECT_TRUE(parse_command_line(args, "/", true)->automation);
}

}  // namespace
