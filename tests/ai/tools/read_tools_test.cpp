#include "ai/tools/file_tools.hpp"
#include "tool_test_support.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <sys/stat.h>

namespace velsor::ai::tools {
namespace {

using namespace testing;

// The walks follow the folder's own order: answers are compared as sorted lines.
std::string sorted_lines(const std::string& out) {
    std::vector<std::string> lines;
    for (size_t at = 0; at <= out.size();) {
        size_t end = out.find('\n', at);
        if (end == std::string::npos) end = out.size();
        lines.push_back(out.substr(at, end - at));
        at = end + 1;
    }
    std::sort(lines.begin(), lines.end());
    std::string sorted;
    for (size_t i = 0; i < lines.size(); ++i) sorted += (i ? "\n" : "") + lines[i];
    return sorted;
}

TEST(ReadFile, BinaryNamesAreSentElsewhereBeforeAnyRead) {
    Workspace w;
    w.put(".gitignore", "build/\n");
    const std::pair<const char*, const char*> cases[] = {
        {"report.PDF", "pdf"}, {"archive.tar.gz", "gz"}, {"photo.png", "png"}, {"x.DyLib", "dylib"}};
    for (const auto& [name, ext] : cases) {
        EXPECT_EQ(read_file_tool(json{{"path", name}}, w.cwd()),
                  fmt::format("This file is binary format (.{}), cannot be read as text. Use run_python tool with "
                              "appropriate libraries (e.g. openpyxl for xlsx, Pillow for images).",
                              ext));
    }
    EXPECT_EQ(read_file_tool(json{{"path", ".gitignore"}}, w.cwd()), "build/\n");
}

TEST(ReadFile, CutsAtEightThousandCharactersNotBytes) {
    Workspace w;
    w.put("exact.txt", std::string(7999, 'a') + "\xc3\xa9");
    w.put("long.txt", std::string(8000, 'a') + "\xc3\xa9");
    EXPECT_EQ(read_file_tool(json{{"path", "exact.txt"}}, w.cwd()), std::string(7999, 'a') + "\xc3\xa9");
    EXPECT_EQ(read_file_tool(json{{"path", "long.txt"}}, w.cwd()),
              std::string(8000, 'a') + " ...\n\n(file too long, truncated, 8001 chars total)");
}

TEST(ReadFile, RefusalsAndFailuresAreResultTexts) {
    Workspace w;
    ASSERT_EQ(::mkfifo(w.at("pipe").c_str(), 0600), 0);
    EXPECT_EQ(read_file_tool(json::object(), w.cwd()), "Error: Not a valid file");
    EXPECT_EQ(read_file_tool(json{{"path", "pipe"}}, w.cwd()), "Error: Not a valid file");
    EXPECT_EQ(read_file_tool(json{{"path", "../x"}}, w.cwd()),
              "Access denied: path '../x' is outside the current workspace.");
    EXPECT_EQ(read_file_tool(json{{"path", "a.md"}}, ""),
              "Access denied: path 'a.md' is outside the current workspace.");
}

TEST(ListDirectory, ListsFoldersFirstAndShowsTheCut) {
    Workspace w;
    w.put("b.md", "");
    w.put("A.md", "");
    w.put(".git/HEAD", "");
    w.put("sub/x", "");
    EXPECT_EQ(list_directory_tool(json::object(), w.cwd()), ".git/\nsub/\nA.md\nb.md");
    EXPECT_EQ(list_directory_tool(json{{"path", "sub/x"}}, w.cwd()), "Error: Not a valid directory");
    EXPECT_EQ(list_directory_tool(json{{"path", 7}}, ""),
              "Access denied: path '.' is outside the current workspace.");
    for (int i = 0; i < 501; ++i) w.put(fmt::format("many/f{:03}", i), "");
    const std::string many = list_directory_tool(json{{"path", "many"}}, w.cwd());
    EXPECT_TRUE(many.starts_with("(showing 500/501)\nf000\n")) << many.substr(0, 40);
    EXPECT_TRUE(many.ends_with("\nf499"));
}

TEST(SearchFiles, FindsNamesAndSaysWhenNothingMatches) {
    Workspace w;
    w.put("notes/Report.md", "");
    w.put(".cache/report.md", "");
    EXPECT_EQ(search_files_tool(json{{"query", "report"}}, w.cwd()), "notes/Report.md");
    EXPECT_EQ(search_files_tool(json{{"query", "  "}}, w.cwd()), "No matching files found");
    EXPECT_EQ(search_files_tool(json{{"dir", "/"}, {"query", "x"}}, w.cwd()),
              "Access denied: path '/' is outside the current workspace.");
}

TEST(GrepFiles, MatchesLinesCaseInsensitivelyWithTheNamePattern) {
    Workspace w;
    w.put("src/main.rs", "fn main() {\r\n    println!(\"Hello\");\r\n}\n");
    w.put("src/app.ts", "const hello = 1;\n");
    w.put("test_x.py", "hello = 2");
    w.put(".hidden/a.rs", "hello\n");
    struct Case {
        json file_pattern;
        std::string expected;
    };
    const Case cases[] = {
        {json(), "src/app.ts:1: const hello = 1;\nsrc/main.rs:2:     println!(\"Hello\");\ntest_x.py:1: hello = 2"},
        {"*.RS", "src/main.rs:2:     println!(\"Hello\");"},
        {"*.{rs,ts}", "No matching content found"},
        {"test_*.py", "No matching content found"},
        {"TEST_X.PY", "test_x.py:1: hello = 2"},
        {"", "No matching content found"},
    };
    for (const auto& c : cases) {
        json args{{"pattern", "HELLO"}};
        if (!c.file_pattern.is_null()) args["file_pattern"] = c.file_pattern;
        EXPECT_EQ(sorted_lines(grep_files_tool(args, w.cwd())), c.expected) << c.file_pattern.dump();
    }
}

// A Latin-1 name shows U+FFFD in place of its bad byte, and a neighbour has
// that U+FFFD for real: only the real one is offered to the model as a path.
TEST(NamesNotUtf8, AreNeverOfferedAsThePathOfANeighbourThatReadsTheSame) {
    Workspace w;
    const std::string shown = "caf\xEF\xBF\xBD";
    w.put("caf\xE9.md", "hello latin\n");
    w.put("caf\xE9/inner.md", "hello inner\n");
    w.put(shown + ".md", "hello real\n");
    const std::string mark = " (name not valid UTF-8: the file tools cannot open it)";
    struct Case {
        const char* tool;
        std::string answer;
        std::string expected;
    };
    const Case cases[] = {
        {"list_directory", sorted_lines(list_directory_tool(json::object(), w.cwd())),
         sorted_lines(shown + "/" + mark + "\n" + shown + ".md" + mark + "\n" + shown + ".md")},
        {"search_files", search_files_tool(json{{"query", "caf"}}, w.cwd()), shown + ".md"},
        {"search_files below", search_files_tool(json{{"query", "inner"}}, w.cwd()), "No matching files found"},
        {"grep_files", grep_files_tool(json{{"pattern", "hello"}}, w.cwd()), shown + ".md:1: hello real"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.answer, c.expected) << c.tool;
}

TEST(GrepFiles, SkipsBinaryFilesCutsLongLinesAndStopsAtLimits) {
    Workspace w;
    w.put("bin.dat", std::string("needle\0", 7));
    w.put("long.txt", std::string(499, 'x') + "\xc3\xa9 needle");
    w.put("bad.txt", "needle \xff\nneedle ok\n");
    std::string deep = "d1/d2/d3/d4/d5/d6/d7/d8";
    w.put(deep + "/in.txt", "needle");
    w.put(deep + "/d9/out.txt", "needle");
    const std::string out = grep_files_tool(json{{"pattern", "needle"}}, w.cwd());
    EXPECT_NE(out.find("long.txt:1: " + std::string(499, 'x') + "..."), std::string::npos) << out;
    EXPECT_NE(out.find("bad.txt:2: needle ok"), std::string::npos);
    EXPECT_EQ(out.find("bad.txt:1"), std::string::npos);
    EXPECT_NE(out.find(deep + "/in.txt:1: needle"), std::string::npos);
    EXPECT_EQ(out.find("out.txt"), std::string::npos);
    EXPECT_TRUE(out.ends_with("\n(folders more than 8 levels down were not searched)")) << out;
    EXPECT_EQ(out.find("bin.dat"), std::string::npos);

    Workspace many;
    std::string lines;
    for (int i = 0; i < 60; ++i) lines += "hit\n";
    many.put("a.txt", lines);
    const std::string capped = grep_files_tool(json{{"pattern", "hit"}}, many.cwd());
    EXPECT_EQ(std::count(capped.begin(), capped.end(), '\n'), 50);
    EXPECT_TRUE(capped.ends_with("a.txt:50: hit\n(first 50 matches; more exist — narrow the search)")) << capped;
    // Exactly as many as are shown is the whole list, and said as such.
    many.put("a.txt", lines.substr(0, 50 * 4));
    EXPECT_TRUE(grep_files_tool(json{{"pattern", "hit"}}, many.cwd()).ends_with("a.txt:50: hit"));
    EXPECT_EQ(grep_files_tool(json{{"pattern", " "}}, many.cwd()), "No matching content found");
}

}  // namespace
}  // namespace velsor::ai::tools
