// Per-folder notes: keeping the newest 20, the stored text, and a damaged
// file that is set aside instead of overwritten.

#include "ai/memory/folder_notes.hpp"
#include "memory_test_support.hpp"
#include "util/time_text.hpp"

#include "util/set_aside.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velsor::ai::memory {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// Checks the notes kept per folder in one JSON file: their timestamps, the limit of twenty, the
// layout and permissions of the file, saving from two processes, and what happens to a damaged
// file. Each test that touches the disk uses its own scratch directory and hands the file's path
// to save_folder_note and load_folder_notes, so the calls share state through that file. The
// folder is a key inside it. Times are passed in as offsets from this fixed instant, which makes
// the written text predictable.
const system_clock::time_point kNoon = system_clock::time_point(seconds(1'700'000'000));

TEST(FolderNotes, CreatedAtIsRfc3339WithTheShortestFraction) {
    struct Case {
        nanoseconds extra;
        const char* text;
    };
    // The fraction takes three, six or nine digits, whichever is the fewest that lose nothing, and
    // is left out when zero: 120 ms gives .120 and 5 us gives .000005. The 7 ns case needs a
    // system clock that counts nanoseconds, since the cast would otherwise drop it.
    for (Case c : {Case{0ns, "2023-11-14T22:13:20+00:00"}, {120ms, "2023-11-14T22:13:20.120+00:00"},
                   {5us, "2023-11-14T22:13:20.000005+00:00"}, {7ns, "2023-11-14T22:13:20.000000007+00:00"}}) {
        EXPECT_EQ(rfc3339_utc(kNoon + duration_cast<system_clock::duration>(c.extra)), c.text);
    }
}

TEST(FolderNotes, TheTwentyFirstSaveDropsTheOldest) {
    test::ScratchDir dir;
    const fs::path file = dir.path() / "ai-memories.json";
    ASSERT_TRUE(save_folder_note(file, "/other", "kept", kNoon));
    for (int i = 1; i <= 21; ++i) ASSERT_TRUE(save_folder_note(file, "/w", "note " + std::to_string(i), kNoon + seconds(i)));
    auto notes = load_folder_notes(file, "/w");
    // The limit holds for each folder alone: note 1 is gone from /w, while the still older note of
    // /other remains.
    ASSERT_EQ(notes.size(), 20u);
    EXPECT_EQ(notes.front().content, "note 2");
    EXPECT_EQ(notes.back().content, "note 21");
    // Note 21 was saved 21 seconds after 22:13:20, which gives 22:13:41.
    EXPECT_EQ(notes.back().created_at, "2023-11-14T22:13:41+00:00");
    EXPECT_EQ(load_folder_notes(file, "/other").size(), 1u);
    // Folder names are compared as written, so a trailing slash makes another folder. A missing
    // file simply reads as no notes.
    EXPECT_TRUE(load_folder_notes(file, "/w/").empty());
    EXPECT_TRUE(load_folder_notes(dir.path() / "missing.json", "/w").empty());
}

// Two processes saving notes into one file at once, as two running copies of
// the program do: every note that was saved is there afterwards.
TEST(FolderNotes, TwoProcessesSavingAtOnceKeepEveryNote) {
    test::ScratchDir dir;
    const fs::path file = dir.path() / "ai-memories.json";
    std::vector<pid_t> children;
    for (const char* folder : {"/a", "/b"}) {
        pid_t child = ::fork();
        if (child == 0) {
            bool saved = true;
            // Fifteen notes stay under the limit of twenty, so a missing one can only have been
            // lost between the processes. The child reports through its exit status because the
            // parent cannot see its test results, and it leaves by _exit so that the parent's exit
            // handlers and buffered output are not run or written twice.
            for (int i = 0; i < 15; ++i) saved &= save_folder_note(file, folder, std::to_string(i), kNoon).has_value();
            ::_exit(saved ? 0 : 1);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        ::waitpid(child, &status, 0);
        // WIFEXITED comes first because the exit code means something only for a child that ended
        // by itself; one killed by a signal fails here.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(load_folder_notes(file, "/a").size(), 15u);
    EXPECT_EQ(load_folder_notes(file, "/b").size(), 15u);
}

TEST(FolderNotes, TheNotesFileIsPrivate) {
    test::ScratchDir dir;
    // Under 022 a file created with the usual mode would be 0644, so 0600 has to come from the
    // saving code. The mask belongs to the whole process and is put back at the end.
    const mode_t umask_before = ::umask(022);
    const fs::path file = dir.path() / "ai-memories.json";
    ASSERT_TRUE(save_folder_note(file, "/w", "about the user's work", kNoon));
    EXPECT_EQ(static_cast<unsigned>(fs::status(file).permissions()), 0600u);
    ::umask(umask_before);
}

TEST(FolderNotes, FileTextIsPretty) {
    test::ScratchDir dir;
    const fs::path file = dir.path() / "ai-memories.json";
    ASSERT_TRUE(save_folder_note(file, "/w", "", kNoon));
    // Two blanks per level and no line feed at the end. A note with empty text is stored like any
    // other.
    EXPECT_EQ(test::read_file(file),
              "{\n  \"dirs\": {\n    \"/w\": [\n      {\n        \"content\": \"\",\n"
              "        \"created_at\": \"2023-11-14T22:13:20+00:00\"\n      }\n    ]\n  }\n}");
}

// A damaged file reads as no notes, so it is set aside (and named) the
// moment it is read, not only at the next save.
TEST(FolderNotes, ADamagedFileIsSetAsideWhenItIsRead) {
    // Three kinds of damage: text after a complete document, a note without created_at, and a byte
    // that is not UTF-8.
    for (std::string damaged : {std::string(R"({"dirs":{"/w":[{"content":"old","created_at":"t"}]}} x)"),
                                std::string(R"({"dirs":{"/w":[{"content":"old"}]}})"), std::string("\xFF")}) {
        SCOPED_TRACE(damaged);
        test::ScratchDir dir;
        const fs::path file = dir.path() / "ai-memories.json";
        auto copies = [&] {
            std::vector<fs::path> found;
            for (const auto& e : fs::directory_iterator(dir.path()))
                if (e.path().filename().string().starts_with("ai-memories.json.corrupt-")) found.push_back(e.path());
            std::sort(found.begin(), found.end());
            return found;
        };
        test::write_file(file, damaged);
        // The list of files set aside outlives one pass of this loop, so the check below compares
        // with the size before and not with 1.
        const size_t before = set_aside_files().size();
        testing::internal::CaptureStderr();
        EXPECT_TRUE(load_folder_notes(file, "/w").empty());
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(err.starts_with("[memory] ")) << err;
        ASSERT_EQ(copies().size(), 1u);
        EXPECT_EQ(test::read_file(copies()[0]), damaged);
        EXPECT_EQ(set_aside_files().size(), before + 1);
        // The damaged file was moved, not copied, so the save that follows starts a new one.
        EXPECT_FALSE(fs::exists(file));
        ASSERT_TRUE(save_folder_note(file, "/w", "new", kNoon));
        ASSERT_EQ(load_folder_notes(file, "/w").size(), 1u);
        // A second damage keeps the first copy.
        test::write_file(file, damaged);
        // This time the save meets the damage, not a load. The capture only keeps its message out
        // of the test output.
        testing::internal::CaptureStderr();
        ASSERT_TRUE(save_folder_note(file, "/w", "newer", kNoon));
        testing::internal::GetCapturedStderr();
        // Both copies must exist with the damaged bytes, so the second may not reuse the first
        // one's name.
        ASSERT_EQ(copies().size(), 2u);
        for (const auto& copy : copies()) EXPECT_EQ(test::read_file(copy), damaged);
    }
}

}  // namespace
}  // namespace velsor::ai::memory
