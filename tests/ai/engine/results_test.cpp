// What reaches the model of a large tool result, the pruning of old results,
// and the transcripts a finished chat leaves.

#include "ai/engine/chat_run.hpp"
#include "ai/engine/large_results.hpp"
#include "ai/engine/transcript.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace velsor;
using namespace velsor::ai;

namespace {

// Every line ends in a line feed, the last one too, so the callers also check that this ending is
// not counted as an extra empty line. The width pads the lines to reach a wanted size.
std::string numbered_lines(size_t count, size_t width = 10) {
    std::string out;
    for (size_t i = 1; i <= count; ++i) out += "line " + std::to_string(i) + std::string(width, '.') + "\n";
    return out;
}

// Gives each test its own folder under /tmp. TearDown also runs after a failed ASSERT, so the
// folder goes away either way.
class TempDir : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/velsor-engine-XXXXXX";
        dir = ::mkdtemp(pattern);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::filesystem::path dir;
};

TEST(CompactToolOutput, ChoosesThePreviewByTool) {
    auto read = compact_tool_output(numbered_lines(40), "read_file");
    EXPECT_TRUE(read.preview.starts_with("line 1.")) << read.preview;
    EXPECT_NE(read.preview.find("line 20..........\n\n... [10 lines omitted] ...\n\nline 31."), std::string::npos);
    EXPECT_TRUE(read.preview.ends_with("line 40..........")) << "no empty last line after the final line feed";
    EXPECT_EQ(read.summary, "");
    // 30 lines are exactly head plus tail, so nothing is omitted and the text comes back
    // unchanged, with its final line feed.
    EXPECT_EQ(compact_tool_output(numbered_lines(30), "run_python").preview, numbered_lines(30));

    // A listing keeps its first 30 entries and no tail: 100 - 30 gives the 70 in the note.
    auto listing = compact_tool_output(numbered_lines(100), "list_directory");
    EXPECT_TRUE(listing.preview.ends_with("line 30..........\n\n... [70 more entries] ..."));
    EXPECT_EQ(listing.summary, "Directory has 100 entries.");

    // Blocks separated by empty lines: the preview ends before the third separator.
    std::string grep = "a.md\n1: x\n\nb.md\n2: y\n\nc.md\n3: z\n\nd.md\n4: w\n";
    auto found = compact_tool_output(grep, "grep_files");
    // The input has 11 lines. Eight stand before the third separator, and the 3 left over are that
    // empty line, "d.md" and "4: w".
    EXPECT_EQ(found.preview, "a.md\n1: x\n\nb.md\n2: y\n\nc.md\n3: z\n\n... [3 more lines with additional matches] ...");
    EXPECT_EQ(found.summary, "Found ~8 matches.");
    // Two separators make no cut.
    EXPECT_EQ(compact_tool_output("File: a\n1\n\nFile: b\n2\n\nFile: c\n", "grep_files").summary,
              "Found results across 7 lines.");
    EXPECT_EQ(compact_tool_output("one\ntwo", "search_knowledge").summary, "Found results across 2 lines.");
}

// The preview is the first 1500 and the last 500 bytes. At 1800 bytes these would overlap, so the
// text is returned whole.
TEST(HeadTailPreview, CutsOnCharacterBoundaries) {
    EXPECT_EQ(head_tail_preview(std::string(500, 'a')), std::string(500, 'a'));
    EXPECT_EQ(head_tail_preview(std::string(1800, 'a')), std::string(1800, 'a')) << "head and tail overlap";
    std::string chinese;
    for (int i = 0; i < 1000; ++i) chinese += "字";  // 3000 bytes
    std::string preview = head_tail_preview(chinese);
    // The tail's start (byte 2500) falls inside a character and moves on to 2502.
    EXPECT_EQ(preview, chinese.substr(0, 1500) + "\n\n[... 1002 chars omitted ...]\n\n" + chinese.substr(2502));
}

// The whole result lies in the program's own folder, which no tool of the
// model's may read: the note says what the model can do instead, never where
// the file is.
TEST(LargeOutputPointer, PointsAtWhatTheModelCanUse) {
    // Sizes are shown in units of 1024 bytes: 51,200 / 1024 = 50. The calls that pass 1 check
    // wording in which the size is not the point.
    EXPECT_EQ(large_output_pointer_text("web_search", 51'200, ""),
              "Fetched content was 50KB; only this preview reaches you. Work from it, or fetch a more specific page.");
    EXPECT_EQ(large_output_pointer_text("list_directory", 1, "Directory has 100 entries."),
              "Directory has 100 entries. Only this preview reaches you: list a subfolder, or use search_files to find "
              "entries by name.");
    EXPECT_TRUE(large_output_pointer_text("grep_files", 1, "").contains("a more specific pattern"));
    EXPECT_TRUE(large_output_pointer_text("run_shell", 40'960, "").contains("Run the command again with its output narrowed"));
    EXPECT_EQ(large_output_pointer_text("mcp__x", 40'960, ""),
              "The result was 40KB; only this preview reaches you. Call the tool again asking for less.");
    // A replaced character gives one underscore however many bytes it has: the two-byte "é" adds
    // just one.
    EXPECT_EQ(sanitize_name("mcp__fs.read file é"), "mcp__fs_read_file__");
}

TEST_F(TempDir, ALargeResultIsSavedOwnerOnlyAndRemembered) {
    // About 59 KB: each of the 2000 lines has 26 bytes besides its number, and the numbers add
    // 6,893 digits.
    std::string result = numbered_lines(2000, 20);
    std::vector<std::string> remembered;
    // The decay-cache folder does not exist yet, so the call has to create it. The callback
    // receives summary, tool and size, which the test joins in another order.
    std::string text = shrink_large_result("list_directory", result, dir / "decay-cache",
                                           [&](std::string summary, std::string tool, uint64_t bytes) {
                                               remembered.push_back(tool + "|" + summary + "|" + std::to_string(bytes));
                                           });
    ASSERT_EQ(remembered.size(), 1u);
    EXPECT_EQ(remembered[0], "list_directory|Directory has 2000 entries.|" + std::to_string(result.size()));
    std::vector<std::filesystem::path> saved;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "decay-cache")) saved.push_back(entry.path());
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_TRUE(saved[0].filename().string().starts_with("decay-list_directory-"));
    EXPECT_EQ(text.find(saved[0].string()), std::string::npos) << "names a file the model cannot read: " << text;
    struct stat st{};
    ASSERT_EQ(::stat(saved[0].c_str(), &st), 0);
    // The mask drops the file type bits of st_mode and leaves the permissions. Comparing the size
    // as well shows that the whole result was stored and not the preview.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(static_cast<size_t>(st.st_size), result.size());
    EXPECT_TRUE(text.ends_with("]\n" + large_output_pointer_text("list_directory", result.size(), "Directory has 2000 entries.")))
        << text;
}

TEST_F(TempDir, AResultThatCannotBeSavedGetsNoPathAndNoMemory) {
    // A plain file in the folder's place makes saving fail even for root, whom permission bits
    // would not stop.
    std::ofstream(dir / "blocker") << "a file where the folder should be";
    bool remembered = false;
    std::string result(40'000, 'x');
    std::string text = shrink_large_result("run_python", result, dir / "blocker",
                                           [&](std::string, std::string, uint64_t) { remembered = true; });
    // The callback must not run when saving failed, or a result would be remembered that was never
    // stored.
    EXPECT_FALSE(remembered);
    EXPECT_EQ(text.find("blocker"), std::string::npos) << "points at a file that does not exist";
    EXPECT_NE(text.find("\n[Truncated: result was 40000 bytes]"), std::string::npos);
}

// The limit is 200 bytes: the 201-byte result is replaced and the 200-byte one stays for its
// length, since it is not among the last three. Those three stay at 5000 bytes each.
TEST(PruneOldToolResults, ShortensAllButTheLastThreeLongResults) {
    auto tool = [](size_t size) { return ChatMessage{"tool", std::string(size, 'r'), std::nullopt, "id"}; };
    std::vector<ChatMessage> messages = {tool(201), tool(200), {"user", "hi", std::nullopt, std::nullopt},
                                         tool(5000), tool(5000), tool(5000)};
    prune_old_tool_results(messages);
    EXPECT_EQ(*messages[0].content, "[Previous tool result omitted for context efficiency]");
    EXPECT_EQ(messages[1].content->size(), 200u);
    for (size_t i = 3; i < 6; ++i) EXPECT_EQ(messages[i].content->size(), 5000u);
}

TEST(SanitizeNameLimited, ReplacesEachCharacterOnce) {
    EXPECT_EQ(sanitize_name_limited("ab /é", 32), "ab___");
    // The id has 37 characters and is cut after 32. Hyphens are kept.
    EXPECT_EQ(sanitize_name_limited("0123e4567-e89b-12d3-a456-426614174000", 32), "0123e4567-e89b-12d3-a456-4266141");
    EXPECT_EQ(sanitize_name_limited("", 32), "");
}

TEST_F(TempDir, TranscriptsNeverReplaceOneAnotherAndOldOnesGo) {
    std::vector<ChatMessage> messages = {{"system", "S", std::nullopt, std::nullopt}, {"user", "hi", std::nullopt, std::nullopt}};
    auto now = std::chrono::system_clock::now();
    std::ofstream(dir / "old.json") << "x";
    // 604,801 seconds is one second more than seven days, which makes the file old enough to be
    // removed by the saves below.
    std::filesystem::last_write_time(dir / "old.json",
                                     std::filesystem::file_time_type::clock::now() - std::chrono::seconds(604'801));
    // A folder of the same age must survive, as the cleanup removes files only. Its time is set
    // after its creation, which would otherwise leave it fresh.
    std::filesystem::create_directory(dir / "old-folder");
    std::filesystem::last_write_time(dir / "old-folder",
                                     std::filesystem::file_time_type::clock::now() - std::chrono::seconds(604'801));

    // Both calls get the same session and the same time, so their file names collide on purpose.
    // The second has to take the suffix "_1" instead of overwriting the first.
    auto saved_first = save_transcript_task(dir, "s 1", messages, now);
    auto saved_second = save_transcript_task(dir, "s 1", messages, now);
    ASSERT_TRUE(saved_first) << saved_first.error();
    ASSERT_TRUE(saved_second) << saved_second.error();
    const auto first = *saved_first, second = *saved_second;
    EXPECT_NE(first, second);
    EXPECT_TRUE(first.filename().string().ends_with("_s_1.json"));
    EXPECT_TRUE(second.filename().string().ends_with("_s_1_1.json"));
    EXPECT_FALSE(std::filesystem::exists(dir / "old.json"));
    EXPECT_TRUE(std::filesystem::exists(dir / "old-folder"));
    std::ifstream in(first);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // Fields of a message that hold nullopt are left out of the JSON and not written as null.
    EXPECT_EQ(text, R"([{"role":"system","content":"S"},{"role":"user","content":"hi"}])");
    struct stat st{};
    ASSERT_EQ(::stat(first.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// kill -9 while a large transcript is written: the folder holds no file cut
// short under a transcript's name, only the whole file or none.
TEST_F(TempDir, ATranscriptKilledWhileWrittenLeavesNoTornFile) {
    // 60 MiB of text makes the write last long enough for the polling loop to catch it halfway.
    const std::vector<ChatMessage> messages = {{"user", std::string(60u << 20, 'x'), std::nullopt, std::nullopt}};
    const size_t whole = messages[0].content->size() + 32;
    int killed_mid_write = 0;
    for (int round = 0; round < 3; ++round) {
        // Each round starts with an empty folder, because a partial file left by the previous kill
        // would be taken for progress of the new child.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        pid_t child = ::fork();
        // The child leaves through _exit, so it neither goes on with the tests nor flushes the
        // output buffers it inherited from the parent.
        if (child == 0) {
            (void)save_transcript_task(dir, "s", messages, std::chrono::system_clock::now());
            ::_exit(0);
        }
        // Killed once part of the content is on disk, whatever name it goes under.
        bool mid_write = false, ended = false;
        int status = 0;
        while (!mid_write && !ended) {
            std::error_code ec;
            // The child creates and renames files while this loop looks. The error_code overloads
            // turn a file that vanished between listing and file_size into a skipped entry instead
            // of an exception.
            for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
                const auto size = entry.file_size(ec);
                if (!ec && size > 0 && size < whole) mid_write = true;
            }
            // Leaves before waitpid can reap the child, so its pid is still valid for the kill
            // below.
            if (mid_write) break;
            // WNOHANG returns 0 while the child runs and its pid once it has ended. In the second
            // case the child is already reaped.
            ended = ::waitpid(child, &status, WNOHANG) == child;
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        // A reaped child must not be signalled or waited for again, since the system may have
        // given its pid to another process.
        if (!ended) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
        }
        // A child that finished just before the signal has a normal exit status, so WIFSIGNALED
        // keeps that round out of the count.
        killed_mid_write += mid_write && WIFSIGNALED(status);
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            const std::string name = entry.path().filename().string();
            // Unfinished content may lie under another name. The promise covers names ending in
            // .json.
            if (!name.ends_with(".json")) continue;
            std::ifstream in(entry.path());
            std::string text((std::istreambuf_iterator<char>(in)), {});
            // A transcript cut anywhere lacks its closing bracket, so accept rejects it. It
            // returns false where parse would throw.
            EXPECT_TRUE(nlohmann::json::accept(text)) << name << " is torn: " << text.size() << " bytes";
        }
    }
    std::printf("transcripts killed mid-write: %d of 3\n", killed_mid_write);
    // If no round hit the middle of a write, the checks above have proved nothing, so the test
    // fails instead of passing by luck.
    EXPECT_GT(killed_mid_write, 0);
}

}  // namespace
