/*
 * Runs write_file_tool and edit_file_tool on real files and checks both the returned text and what
 * is left on disk. Success and refusal both come back as a string, so the wording is part of what
 * the tests hold fixed. Paths go through the same workspace limits in both tools, and a link
 * inside is followed to its target. Edits come as one batch numbered against the file as it was
 * read, and a batch with one bad edit must change nothing. Some calls also pass an Asker's
 * callback, to show that ordinary dot files raise no question.
 */
#include "ai/tools/file_tools.hpp"
#include "tool_test_support.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace velsor::ai::tools {
namespace {

using namespace testing;

TEST(WriteFile, RefusesInTheOrderOfItsChecks) {
    Workspace w;
    // One byte over the limit, as 1 MiB is 1,048,576 bytes.
    const std::string big(1'048'577, 'a');
    struct Case {
        json args;
        std::string cwd;
        std::string expected;
    };
    // Cases that break several rules fix which check answers first. With no workspace, that
    // message wins over the missing path and the oversized content; for .env with oversized
    // content, the size is reported before the sensitive name. The sensitive names are matched
    // without regard to case and after dots and backslashes are worked out, yet the message
    // repeats the path as it was sent.
    const Case cases[] = {
        {json{{"content", big}}, "", "Cannot write files: no workspace directory is open."},
        {json{{"content", "x"}}, w.cwd(), "Please provide a file path"},
        {json{{"path", ".env"}, {"content", big}}, w.cwd(), "Content too large: 1048577 bytes (max 1MB)"},
        {json{{"path", ".env"}}, w.cwd(), "Cannot write to sensitive path: .env"},
        {json{{"path", "Config/Prod.ENV"}}, w.cwd(), "Cannot write to sensitive path: Config/Prod.ENV"},
        {json{{"path", "sub/../.git/config"}}, w.cwd(), "Cannot write to sensitive path: sub/../.git/config"},
        {json{{"path", "docs\\..\\.env.local"}}, w.cwd(), "Cannot write to sensitive path: docs\\..\\.env.local"},
        {json{{"path", "../x.md"}}, w.cwd(), "Access denied: path '../x.md' is outside the current workspace."},
    };
    // The dump is cut to 60 characters so that a failure does not print a megabyte of content.
    for (const auto& c : cases) EXPECT_EQ(write_file_tool(c.args, c.cwd), c.expected) << c.args.dump().substr(0, 60);
    // A link to ".git" hides it from the text as sent; the resolved place shows it.
    w.put(".git/config", "[core]");
    std::filesystem::create_symlink(w.at(".git"), w.at("meta"));
    EXPECT_EQ(write_file_tool(json{{"path", "meta/config"}}, w.cwd()), "Cannot write to sensitive path: meta/config");
    // The call above carried no content, which elsewhere counts as an empty write, so a write that
    // got through would show here as lost text.
    EXPECT_EQ(w.get(".git/config"), "[core]");
}

TEST(WriteFile, WritesIntoNewFoldersAndReplacesKeepingPermissionBits) {
    Workspace w;
    // Exactly the limit, which must still be accepted.
    const std::string exact(1'048'576, 'a');
    // The size counts bytes, not characters: 3 for the opening tag, 2 for é in UTF-8 and 4 for the
    // closing tag make 9. The output folder does not exist before this call.
    EXPECT_EQ(write_file_tool(json{{"path", "output/analysis.html"}, {"content", "<p>é</p>"}}, w.cwd()),
              fmt::format("File written: {} (9 bytes)", w.at("output/analysis.html")));
    EXPECT_EQ(w.get("output/analysis.html"), "<p>é</p>");
    w.put("run.sh", "old");
    ::chmod(w.at("run.sh").c_str(), 0751);
    // The reply gives the resolved path, so the leading ./ is gone.
    EXPECT_EQ(write_file_tool(json{{"path", "./run.sh"}, {"content", exact}}, w.cwd()),
              fmt::format("File written: {} (1048576 bytes)", w.at("run.sh")));
    // Replacing the content must not give the file the default mode of a new one, or the script
    // would lose its execute bits.
    EXPECT_EQ(fs::testing::mode_of(w.at("run.sh")), 0751u);
    // Content that is not a string is treated as empty rather than refused.
    EXPECT_EQ(write_file_tool(json{{"path", "empty.md"}, {"content", 3}}, w.cwd()),
              fmt::format("File written: {} (0 bytes)", w.at("empty.md")));
    // Dot places of a project that nothing on this machine reads or runs, and templates, are ordinary files.
    Asker no{ShellAnswer::Denied};
    // The Asker would deny, so a place that needed approval could not come back as written.
    for (const char* place : {".github/workflows/ci.yml", ".gitignore", "./.gitignore", "docs/..//.prettierrc",
                              "Docs/Setup.ENV.example", ".env.sample", "notes.environment.md"})
        EXPECT_TRUE(write_file_tool(json{{"path", place}}, w.cwd(), no.callback()).starts_with("File written:")) << place;
    EXPECT_TRUE(no.asked.empty());
}

TEST(WriteFile, WritesALinksTargetInsideButNeverCreatesOneAndNeverIntoAFolder) {
    Workspace w;
    w.put("real.md", "mine");
    std::filesystem::create_symlink(w.at("real.md"), w.at("alias.md"));
    std::filesystem::create_symlink(w.at("gone.md"), w.at("dangling.md"));
    w.put("notes.txt", "");
    w.put("folder/x", "");
    // The reply names the file really written and says that the path sent was a link.
    EXPECT_EQ(write_file_tool(json{{"path", "alias.md"}, {"content", "x"}}, w.cwd()),
              "File written: " + w.at("real.md") + " (1 bytes) ('alias.md' is a link: its target was written, the link kept)");
    EXPECT_EQ(w.get("real.md"), "x");
    // Putting a new file in place of the link would also give the right text when read through
    // alias.md, so the link itself is checked.
    EXPECT_TRUE(std::filesystem::is_symlink(w.at("alias.md")));
    // The target would lie inside the workspace, but a link to nothing is refused with the same
    // message as a path outside.
    EXPECT_EQ(write_file_tool(json{{"path", "dangling.md"}, {"content", "x"}}, w.cwd()),
              "Access denied: path 'dangling.md' is outside the current workspace.");
    EXPECT_FALSE(std::filesystem::exists(w.at("gone.md")));
    EXPECT_TRUE(write_file_tool(json{{"path", "folder"}}, w.cwd()).starts_with("Failed to write file: "));
    // notes.txt is a regular file, so no folder of that name can be made to hold extra.md.
    EXPECT_TRUE(write_file_tool(json{{"path", "notes.txt/extra.md"}}, w.cwd())
                    .starts_with("Failed to create directory: "));
}

TEST(EditFile, AppliesBatchesFromTheHighestLineDown) {
    struct Case {
        const char* name;
        std::string before;
        // JSON text, parsed just before the call. A content of "\n" stands for one empty line,
        // while "" stands for no lines at all, so replacing with "" removes the range.
        const char* edits;
        std::string after;
        // What follows the path in the reply: the line count before and after, then one line for
        // each edit in the order sent, not in the order applied.
        std::string summary;
    };
    // The line ending cases follow a few rules. A line replaced by one line keeps its own ending;
    // other new lines take the commonest one, so a file with one LF and two CRLF gets CRLF. A CR
    // counts as a line end only when the file has no other kind. A last line without an ending
    // stays that way after an append, but an empty last line keeps its ending, because without it
    // the line would no longer exist.
    const Case cases[] = {
        {"ascending edits use the numbers as read", "1\n2\n3\n4\n5\n",
         R"([{"action":"replace","line_start":2,"line_end":3,"content":"B"},{"action":"delete","line_start":5,"line_end":5}])",
         "1\nB\n4\n", "(5 -> 3 lines)\nReplaced lines 2-3 (2 lines -> 1 lines)\nDeleted lines 5-5 (1 lines)"},
        {"append at L+1, no final line end kept", "a\nb", R"([{"action":"insert","line_start":3,"content":"c\n"}])",
         "a\nb\nc", "(2 -> 3 lines)\nInserted 1 lines before line 3"},
        {"same start: the later one ends up above", "x\n",
         R"([{"action":"insert","line_start":1,"content":"first"},{"action":"insert","line_start":1,"content":"second"}])",
         "second\nfirst\nx\n", "(1 -> 3 lines)\nInserted 1 lines before line 1\nInserted 1 lines before line 1"},
        {"a line replaced one for one keeps its ending, the others theirs", "one\r\ntwo\nthree\nfour\r\n",
         R"([{"action":"replace","line_start":2,"line_end":2,"content":"TWO"}])", "one\r\nTWO\nthree\nfour\r\n",
         "(4 -> 4 lines)\nReplaced lines 2-2 (1 lines -> 1 lines)"},
        {"new lines take the ending most lines have", "a\nb\r\nc\r\nd",
         R"([{"action":"replace","line_start":1,"line_end":1,"content":"x\ny"},{"action":"insert","line_start":4,"content":"i"}])",
         "x\r\ny\r\nb\r\nc\r\ni\r\nd", "(4 -> 6 lines)\nReplaced lines 1-1 (1 lines -> 2 lines)\nInserted 1 lines before line 4"},
        {"a lone CR stays inside its line", "a\rb\nc\r\n", R"([{"action":"delete","line_start":2,"line_end":2}])",
         "a\rb\n", "(2 -> 1 lines)\nDeleted lines 2-2 (1 lines)"},
        {"a file of CR line ends only: its lines, written back with CRs", "# Title\r\rfirst para\r\rsecond para\r",
         R"([{"action":"replace","line_start":1,"line_end":1,"content":"# Title"},{"action":"replace","line_start":3,"line_end":3,"content":"new\npara"}])",
         "# Title\r\rnew\rpara\r\rsecond para\r",
         "(5 -> 6 lines)\nReplaced lines 1-1 (1 lines -> 1 lines)\nReplaced lines 3-3 (1 lines -> 2 lines)"},
        {"CR line ends, the last line open, an append", "a\rb", R"([{"action":"insert","line_start":3,"content":"c"}])",
         "a\rb\rc", "(2 -> 3 lines)\nInserted 1 lines before line 3"},
        {"deleting every line leaves an empty file", "a\nb\n", R"([{"action":"delete","line_start":1,"line_end":2}])",
         "", "(2 -> 0 lines)\nDeleted lines 1-2 (2 lines)"},
        {"empty file takes an insert at 1", "", R"([{"action":"insert","line_start":1,"content":"a\n\nb"}])",
         "a\n\nb", "(0 -> 3 lines)\nInserted 3 lines before line 1"},
        {"an insert sent before a range at its first line lands above it", "1\n2\n3\n4\n",
         R"([{"action":"insert","line_start":2,"content":"x"},{"action":"delete","line_start":2,"line_end":3}])",
         "1\nx\n4\n", "(4 -> 3 lines)\nInserted 1 lines before line 2\nDeleted lines 2-3 (2 lines)"},
        {"ranges that touch and an insert right after one", "1\n2\n3\n4\n",
         R"([{"action":"replace","line_start":1,"line_end":2,"content":"a"},{"action":"delete","line_start":3,"line_end":3},{"action":"insert","line_start":4,"content":"b"}])",
         "a\nb\n4\n", "(4 -> 3 lines)\nReplaced lines 1-2 (2 lines -> 1 lines)\nDeleted lines 3-3 (1 lines)\nInserted 1 lines before line 4"},
        {"an empty line left last keeps its line end", "\n\n3", R"([{"action":"delete","line_start":2,"line_end":3}])",
         "\n", "(3 -> 1 lines)\nDeleted lines 2-3 (2 lines)"},
        {"an empty last line replaced in", "a\nb", R"([{"action":"replace","line_start":2,"line_end":2,"content":"\n"}])",
         "a\n\n", "(2 -> 2 lines)\nReplaced lines 2-2 (1 lines -> 1 lines)"},
        {"number content inserts nothing", "a\n", R"([{"action":"insert","line_start":1,"content":5},{"action":"replace","line_start":1,"line_end":1,"content":""}])",
         "", "(1 -> 0 lines)\nInserted 0 lines before line 1\nReplaced lines 1-1 (1 lines -> 0 lines)"},
    };
    for (const auto& c : cases) {
        // Each case gets its own workspace, so no result depends on the file an earlier case left.
        Workspace w;
        w.put("f.txt", c.before);
        const std::string out = edit_file_tool(json{{"path", "f.txt"}, {"edits", json::parse(c.edits)}}, w.cwd());
        EXPECT_EQ(out, "File edited: " + w.at("f.txt") + " " + c.summary) << c.name;
        EXPECT_EQ(w.get("f.txt"), c.after) << c.name;
    }
}

// A batch is all or nothing: in the last case the first delete is valid, but the bad range of the
// second must stop both.
TEST(EditFile, ARefusedBatchLeavesTheFileAsItWas) {
    // Edits are counted from 0 in the messages, while lines count from 1. The first case is a JSON
    // string that holds brackets, not an array. 2.0 and 1e1 are whole numbers but parse as
    // floating point, so they are refused like "3". An insert may go one past the end: with 3
    // lines, 4 is the last position and 5 is refused.
    const std::pair<const char*, const char*> cases[] = {
        {R"("[]")", "'edits' must be an array"},
        {"[]", "No edits provided"},
        {R"([{"action":"Replace","line_start":1}])", "Edit 0: invalid action 'Replace'. Must be replace, insert, or delete."},
        {R"([{"action":"delete","line_start":1,"line_end":1},{"line_start":1}])", "Edit 1: invalid action ''. Must be replace, insert, or delete."},
        {R"([{"action":"delete","line_start":0,"line_end":1}])", "Edit 0: line_start must be a positive integer."},
        {R"([{"action":"delete","line_start":-1,"line_end":1}])", "Edit 0: line_start must be a positive integer."},
        {R"([{"action":"delete","line_start":2.0,"line_end":1}])", "Edit 0: line_start must be a positive integer."},
        {R"([{"action":"delete","line_start":1e1,"line_end":1}])", "Edit 0: line_start must be a positive integer."},
        {R"([{"action":"delete","line_start":"3","line_end":1}])", "Edit 0: line_start must be a positive integer."},
        {R"([{"action":"delete","line_start":2}])", "Edit 0: line_end is required for delete action."},
        {R"([{"action":"replace","line_start":2,"line_end":1,"content":"x"}])", "Edit 0: line_end (1) must be >= line_start (2)."},
        {R"([{"action":"insert","line_start":1,"content":null}])", "Edit 0: content is required for insert action."},
        {R"([{"action":"insert","line_start":5,"content":"x"}])", "Insert line 5 exceeds file length (3 lines). Max insert position is 4."},
        {R"([{"action":"delete","line_start":1,"line_end":1},{"action":"delete","line_start":3,"line_end":4}])", "Line range 3-4 exceeds file length (3 lines)."},
    };
    for (const auto& [edits, expected] : cases) {
        Workspace w;
        w.put("f.txt", "a\nb\nc\n");
        EXPECT_EQ(edit_file_tool(json{{"path", "f.txt"}, {"edits", json::parse(edits)}}, w.cwd()), expected) << edits;
        EXPECT_EQ(w.get("f.txt"), "a\nb\nc\n");
    }
}

// Overlapping ranges used to apply one after the other, the second on lines
// the first had moved: lines no edit named were deleted and the call reported
// success.
TEST(EditFile, RefusesOverlappingEditsBeforeWriting) {
    const std::pair<const char*, const char*> cases[] = {
        {R"([{"action":"delete","line_start":2,"line_end":5},{"action":"replace","line_start":4,"line_end":4,"content":"x"}])",
         "Edits 0 and 1 overlap (lines 2-5 and lines 4-4)"},
        {R"([{"action":"replace","line_start":1,"line_end":2,"content":"x"},{"action":"delete","line_start":2,"line_end":3}])",
         "Edits 0 and 1 overlap (lines 1-2 and lines 2-3)"},
        {R"([{"action":"delete","line_start":5,"line_end":6},{"action":"delete","line_start":1,"line_end":5}])",
         "Edits 0 and 1 overlap (lines 5-6 and lines 1-5)"},
        {R"([{"action":"insert","line_start":1,"content":"a"},{"action":"insert","line_start":4,"content":"b"},{"action":"delete","line_start":3,"line_end":5}])",
         "Edits 1 and 2 overlap (an insert before line 4 and lines 3-5)"},
        {R"([{"action":"delete","line_start":2,"line_end":2},{"action":"delete","line_start":2,"line_end":2}])",
         "Edits 0 and 1 overlap (lines 2-2 and lines 2-2)"},
    };
    const std::string before = "1\n2\n3\n4\n5\n6\n";
    for (const auto& [edits, expected] : cases) {
        Workspace w;
        w.put("f.txt", before);
        const std::string out = edit_file_tool(json{{"path", "f.txt"}, {"edits", json::parse(edits)}}, w.cwd());
        // Only the start is compared; any advice after it can change without breaking the test.
        EXPECT_TRUE(out.starts_with(std::string(expected) + "; nothing was changed.")) << out;
        EXPECT_EQ(w.get("f.txt"), before) << edits;
    }
}

TEST(EditFile, RefusesSecretsAndTextThatIsNotUtf8AndEditsALinksTargetInside) {
    Workspace w;
    w.put(".gitignore", "a\n");
    // In Latin-1 the byte E9 is é, but followed by a line feed it is not valid UTF-8.
    w.put("latin1.txt", "caf\xe9\n");
    w.put("real.txt", "a\n");
    std::filesystem::create_symlink(w.at("real.txt"), w.at("alias.txt"));
    const json one_delete = json::parse(R"([{"action":"delete","line_start":1,"line_end":1}])");
    // No .env exists here, so the refusal has to come from the name, before any attempt to read.
    EXPECT_EQ(edit_file_tool(json{{"path", ".env"}, {"edits", one_delete}}, w.cwd()), "Cannot edit sensitive path: .env");
    // With no workspace open, editing gives the general access message, unlike write_file_tool,
    // which has its own text for this.
    EXPECT_EQ(edit_file_tool(json{{"path", "x.md"}, {"edits", one_delete}}, ""),
              "Access denied: path 'x.md' is outside the current workspace.");
    // This Asker approves, so the edit would succeed even if a question were asked; the empty list
    // is what proves that none was.
    Asker yes{ShellAnswer::Approved};
    EXPECT_TRUE(edit_file_tool(json{{"path", ".gitignore"}, {"edits", one_delete}}, w.cwd(), yes.callback())
                    .starts_with("File edited: "));
    EXPECT_TRUE(yes.asked.empty()) << "a project's .gitignore is an ordinary file";
    EXPECT_EQ(edit_file_tool(json{{"path", "latin1.txt"}, {"edits", one_delete}}, w.cwd()),
              "Failed to read file: stream did not contain valid UTF-8");
    // Writing back a repaired decoding would damage the text, so the original byte must still be
    // there.
    EXPECT_EQ(w.get("latin1.txt"), "caf\xe9\n");
    EXPECT_EQ(edit_file_tool(json{{"path", "alias.txt"}, {"edits", one_delete}}, w.cwd()),
              "File edited: " + w.at("real.txt") +
                  " (1 -> 0 lines) ('alias.txt' is a link: its target was written, the link kept)\nDeleted lines 1-1 (1 lines)");
    EXPECT_EQ(w.get("real.txt"), "");
    EXPECT_TRUE(std::filesystem::is_symlink(w.at("alias.txt")));
    // Without a path the call resolves to the workspace folder itself, and the failure comes from
    // reading a directory.
    EXPECT_TRUE(edit_file_tool(json{{"edits", one_delete}}, w.cwd()).starts_with("Failed to read file: Is a directory"));
}

}  // namespace
}  // namespace velsor::ai::tools
