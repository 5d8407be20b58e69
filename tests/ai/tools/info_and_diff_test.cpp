#include "ai/tools/file_kinds.hpp"
#include "ai/tools/file_tools.hpp"
#include "ai/tools/text_diff.hpp"
#include "fs/snapshot_store.hpp"
#include "tool_test_support.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <random>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>

namespace velsor::ai::tools {
namespace {

using namespace testing;

TEST(FileKinds, NamesKindsAndSizes) {
    const std::pair<const char*, const char*> kinds[] = {
        {"README.MD", "Markdown document"}, {"MAKEFILE", "File"},          {"makefile", "Makefile"},
        {".env", "File"},                   {"prod.env", "Environment config"}, {".gitignore", "Git ignore rules"},
        {"package.json", "Node.js manifest"}, {"Cargo.toml", "Cargo manifest"}, {"a.tar.gz", "Gzip archive"},
        {"logo.bmp", "File"},               {"dir/x.HPP", "C/C++ header"}, {"noext", "File"},
    };
    for (const auto& [name, kind] : kinds) EXPECT_EQ(file_kind_name(name), kind) << name;
    const std::pair<uint64_t, const char*> sizes[] = {
        {1023, "1023 B"}, {1024, "1.0 KB"}, {1536, "1.5 KB"}, {1'048'575, "1024.0 KB"},
        {1'048'576, "1.0 MB"}, {1'073'741'824, "1.0 GB"},
    };
    for (const auto& [bytes, text] : sizes) EXPECT_EQ(format_size(bytes), text) << bytes;
}

TEST(FileInfo, ReportsFilesAndFolders) {
    Workspace w;
    w.put("two.md", "a\r\nb");
    w.put("empty.txt", "");
    w.put("latin1.txt", "caf\xe9");
    w.put("logo.bmp", "a\nb\n");
    w.put("sub/a", "");
    w.put("sub/.b", "");
    ::chmod(w.at("two.md").c_str(), 0444);
    struct timespec times[2] = {{1714571109, 0}, {1714571109, 0}};  // 2024-05-01 13:45:09 UTC
    ::utimensat(AT_FDCWD, w.at("two.md").c_str(), times, 0);
    ::utimensat(AT_FDCWD, w.at("sub").c_str(), times, 0);
    EXPECT_EQ(file_info_tool(json{{"path", "two.md"}}, w.cwd()),
              fmt::format("Path: {}\nType: Markdown document\nSize: 4 B (4 bytes)\nLines: 2\n"
                          "Modified: 2024-05-01 13:45:09 UTC\nReadonly: yes",
                          w.at("two.md")));
    EXPECT_EQ(file_info_tool(json{{"path", "sub"}}, w.cwd()),
              fmt::format("Path: {}\nType: Directory\nChildren: 2\nModified: 2024-05-01 13:45:09 UTC", w.at("sub")));
    EXPECT_NE(file_info_tool(json{{"path", "empty.txt"}}, w.cwd()).find("\nLines: 0\n"), std::string::npos);
    // Lines as edit_file numbers them: a file of CR line ends has one per CR, a lone CR elsewhere ends none.
    for (const auto& [text, lines] : {std::pair{"# T\r\rpara\r", "3"}, {"a\rb", "2"}, {"a\rb\nc\r", "2"}}) {
        w.put("cr.txt", text);
        EXPECT_NE(file_info_tool(json{{"path", "cr.txt"}}, w.cwd()).find(std::string("\nLines: ") + lines + "\n"),
                  std::string::npos) << text;
    }
    EXPECT_EQ(file_info_tool(json{{"path", "latin1.txt"}}, w.cwd()).find("Lines"), std::string::npos);
    EXPECT_EQ(file_info_tool(json{{"path", "logo.bmp"}}, w.cwd()).find("Lines"), std::string::npos);
    EXPECT_TRUE(file_info_tool(json{{"path", "nope.md"}}, w.cwd()).starts_with("Failed to read metadata: No such file"));
    EXPECT_EQ(file_info_tool(json{{"path", "no/pe.md"}}, w.cwd()),
              "Access denied: path 'no/pe.md' is outside the current workspace.");
}

TEST(FileInfo, ASpecialFileIsDescribedWithoutBeingRead) {
    Workspace w;
    ASSERT_EQ(::mkfifo(w.at("pipe").c_str(), 0600), 0);
    const std::string out = file_info_tool(json{{"path", "pipe"}}, w.cwd());
    EXPECT_TRUE(out.starts_with("Path: " + w.at("pipe") + "\nType: File\nSize: 0 B (0 bytes)\nModified: ")) << out;
}

std::string numbered(int count, int changed = 0, const char* replacement = "") {
    std::string text;
    for (int i = 1; i <= count; ++i) text += (i == changed ? std::string(replacement) : std::to_string(i)) + "\n";
    return text;
}

TEST(DiffTexts, HunkHeadersAndContext) {
    struct Case {
        const char* name;
        std::string a, b;
        size_t context;
        std::string expected_body;
    };
    const Case cases[] = {
        {"empty against two lines", "", "x\ny\n", 3, "@@ -0,0 +1,2 @@\n+x\n+y\n"},
        {"two lines against empty", "x\ny\n", "", 3, "@@ -1,2 +0,0 @@\n-x\n-y\n"},
        {"an empty line against empty", "\n", "", 3, "@@ -1,1 +0,0 @@\n-\n"},
        {"line 10 of 20", numbered(20), numbered(20, 10, "ten"), 3,
         "@@ -7,7 +7,7 @@\n 7\n 8\n 9\n-10\n+ten\n 11\n 12\n 13\n"},
        {"added before the first", "1\n2\n3\n4\n", "0\n1\n2\n3\n4\n", 3, "@@ -1,3 +1,4 @@\n+0\n 1\n 2\n 3\n"},
        {"first of five removed", "1\n2\n3\n4\n5\n", "2\n3\n4\n5\n", 3, "@@ -1,4 +1,3 @@\n-1\n 2\n 3\n 4\n"},
        {"no context", numbered(9), numbered(9, 5, "five"), 0, "@@ -5,1 +0,0 @@\n-5\n@@ -0,0 +5,1 @@\n+five\n"},
        {"huge context is one hunk", "a\nb\n", "a\nc\n", SIZE_MAX, "@@ -1,2 +1,2 @@\n a\n-b\n+c\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(diff_texts(c.a, c.b, "A", "B", c.context), "--- A\n+++ B\n" + c.expected_body) << c.name;

    auto hunks = [](const std::string& diff) {
        size_t n = 0;
        for (size_t at = 0; (at = diff.find("@@ -", at)) != std::string::npos; ++at) ++n;
        return n;
    };
    std::string six_apart = "x\n1\n2\n3\n4\n5\n6\ny\n", five_apart = "x\n1\n2\n3\n4\n5\ny\n";
    EXPECT_EQ(hunks(diff_texts(six_apart, "X\n1\n2\n3\n4\n5\n6\nY\n", "A", "B", 3)), 2u);
    EXPECT_EQ(hunks(diff_texts(five_apart, "X\n1\n2\n3\n4\n5\nY\n", "A", "B", 3)), 1u);
    EXPECT_EQ(diff_texts("a\r\nb\r\n", "a\nb", "A", "B", 3), "Files are identical.");
}

// Random texts over few distinct lines, wide enough to cross the table's
// 64-column words: with unlimited context the one hunk must spell out both
// texts and change no more lines than a shortest edit needs.
TEST(DiffTexts, EveryDiffIsAShortestEditOfBothTexts) {
    std::mt19937 random(15);
    for (int round = 0; round < 300; ++round) {
        std::vector<std::string> a(random() % 90), b(random() % 200);
        const unsigned letters = 1 + random() % 5;
        for (auto* lines : {&a, &b}) {
            for (auto& line : *lines) line = std::string(1, static_cast<char>('a' + random() % letters));
        }
        std::string old_text, new_text;
        for (const auto& line : a) old_text += line + "\n";
        for (const auto& line : b) new_text += line + "\n";
        const std::string diff = diff_texts(old_text, new_text, "A", "B", SIZE_MAX);
        if (a == b) continue;

        std::string rebuilt_old, rebuilt_new;
        size_t changed = 0;
        std::istringstream lines(diff);
        for (std::string line; std::getline(lines, line);) {
            if (line.starts_with("---") || line.starts_with("+++") || line.starts_with("@@")) continue;
            if (line[0] != '+') rebuilt_old += line.substr(1) + "\n";
            if (line[0] != '-') rebuilt_new += line.substr(1) + "\n";
            changed += line[0] != ' ';
        }
        ASSERT_EQ(rebuilt_old, old_text) << diff;
        ASSERT_EQ(rebuilt_new, new_text) << diff;

        std::vector<std::vector<size_t>> lcs(a.size() + 1, std::vector<size_t>(b.size() + 1, 0));
        for (size_t i = 1; i <= a.size(); ++i) {
            for (size_t j = 1; j <= b.size(); ++j) {
                lcs[i][j] = a[i - 1] == b[j - 1] ? lcs[i - 1][j - 1] + 1 : std::max(lcs[i - 1][j], lcs[i][j - 1]);
            }
        }
        ASSERT_EQ(changed, a.size() + b.size() - 2 * lcs[a.size()][b.size()]) << diff;
    }
}

TEST(DiffTexts, LargeFilesGetTheLineByLineComparison) {
    const std::string old_text = numbered(10'001);
    EXPECT_EQ(diff_texts(old_text, old_text + "x\n", "A", "B", 3),
              "--- A\n+++ B\n(simple comparison, files too large for LCS)\n\nLine 10002:\n-\n+x\n"
              "\nLine count: 10001 vs 10002\n\nTotal differences: 1\n");
    EXPECT_TRUE(diff_texts(old_text, old_text + "\n", "A", "B", 3).ends_with("\nLine count: 10001 vs 10002\n\nTotal differences: 0\n"));
    std::string many;
    for (int i = 1; i <= 10'001; ++i) many += (i <= 250 ? "y" : std::to_string(i)) + "\n";
    const std::string out = diff_texts(old_text, many, "A", "B", 3);
    EXPECT_NE(out.find("Line 200:\n"), std::string::npos);
    EXPECT_EQ(out.find("Line 201:\n"), std::string::npos);
    EXPECT_TRUE(out.ends_with("\n... and 50 more differences (showing first 200)\n\nTotal differences: 250\n"));
}

TEST(DiffFiles, ComparesWithTheNewestSnapshotOrASecondFile) {
    Workspace w;
    TempDir snapshots;
    w.put("doc.md", "a\nb\n");
    w.put("other.md", "a\nc\n");
    const std::string key = fs::snapshot_folder_key(w.at("doc.md"));
    write_bytes(snapshots.path() / key / "20240101T000000_aaaaaaaa.snap", "old\n");
    write_bytes(snapshots.path() / key / "20240301T000000_bbbbbbbb.snap", "a\nx\n");
    EXPECT_EQ(diff_files_tool(json{{"path_a", "doc.md"}}, w.cwd(), snapshots.path()),
              fmt::format("--- {}\n+++ snapshot:20240301T000000_bbbbbbbb\n@@ -1,2 +1,2 @@\n a\n-b\n+x\n", w.at("doc.md")));
    EXPECT_EQ(diff_files_tool(json{{"path_a", "doc.md"}, {"path_b", "other.md"}, {"context_lines", 2.0}}, w.cwd(),
                              snapshots.path()),
              fmt::format("--- {}\n+++ {}\n@@ -1,2 +1,2 @@\n a\n-b\n+c\n", w.at("doc.md"), w.at("other.md")));
    EXPECT_EQ(diff_files_tool(json{{"path_a", "other.md"}}, w.cwd(), snapshots.path()),
              fmt::format("No snapshot found for '{}'. Provide path_b to compare two files.", w.at("other.md")));
    EXPECT_EQ(diff_files_tool(json{{"path_a", "../x"}, {"path_b", "../y"}}, w.cwd(), snapshots.path()),
              "Access denied: path '../x' is outside the current workspace.");
    EXPECT_EQ(diff_files_tool(json{{"path_a", "doc.md"}, {"path_b", ""}}, w.cwd(), snapshots.path()).substr(0, 12),
              "Failed to re");
}

}  // namespace
}  // namespace velsor::ai::tools
