#include "fs/file_io.hpp"
#include "fs/fs_commands.hpp"
#include "fs_test_support.hpp"
#include "support/file_size_limit.hpp"

#include <sys/wait.h>
#include <unistd.h>

namespace velsor::fs {
namespace {

using testing::TempDir;

size_t entry_count(const std::filesystem::path& dir) {
    return std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator());
}

TEST(SaveFile, ReplacesWholeKeepsPermissionBitsAndLeavesNoTemporaryFile) {
    TempDir dir;
    testing::write_bytes(dir.path() / "doc.md", "old old old old");
    ::chmod((dir / "doc.md").c_str(), 0640);
    ASSERT_TRUE(save_file(dir / "doc.md", "new"));
    EXPECT_EQ(testing::read_bytes(dir.path() / "doc.md"), "new");
    EXPECT_EQ(testing::mode_of(dir.path() / "doc.md"), 0640u);
    EXPECT_EQ(entry_count(dir.path()), 1u);
}

// The editor never sees a UTF-8 file's byte-order mark; its save keeps the mark
// (and the line endings the page put back) where the file had it, and adds none.
TEST(SaveFile, KeepsAByteOrderMarkTheFileHad) {
    const std::string mark = "\xEF\xBB\xBF";
    struct Case {
        const char* what;
        std::string before, saved, after;
    };
    const Case cases[] = {
        {"marked", mark + "# Title\r\n\r\nold\r\n", "# Title\r\n\r\nnew\r\n", mark + "# Title\r\n\r\nnew\r\n"},
        {"marked, emptied", mark + "text", "", mark},
        {"marked, saved with its mark", mark + "a", mark + "b", mark + "b"},
        {"unmarked", "# Title\n", "# New\n", "# New\n"},
        {"unmarked, short", "ab", "cd", "cd"},
        {"empty", "", "x", "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        testing::write_bytes(dir.path() / "doc.md", c.before);
        ASSERT_TRUE(save_file(dir / "doc.md", c.saved));
        EXPECT_EQ(testing::read_bytes(dir.path() / "doc.md"), c.after);
    }
}

TEST(SaveFile, NeverCreatesAFile) {
    TempDir dir;
    // A name with no file (never made, deleted or moved away) says so.
    EXPECT_EQ(save_file(dir / "new.md", "x").error(), kSaveFileGone);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "new.md"));
    EXPECT_EQ(save_file(dir.path().native(), "x").error(), "Not a valid file");
}

TEST(SaveFile, AFailedWriteLeavesTheOldFileWhole) {
    TempDir dir;
    testing::write_bytes(dir.path() / "doc.md", "precious");
    Result<Json> saved, written;
    {
        test::FileSizeLimit limit(4);
        saved = save_file(dir / "doc.md", "a replacement longer than four bytes");
        written = write_file(dir / "doc.md", std::vector<uint8_t>(64, 'x'));
    }
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().starts_with("Save failed: File too large (os error 27)")) << saved.error();
    ASSERT_FALSE(written);
    EXPECT_TRUE(written.error().starts_with("Write failed: ")) << written.error();
    EXPECT_EQ(testing::read_bytes(dir.path() / "doc.md"), "precious");
    EXPECT_EQ(entry_count(dir.path()), 1u);
}

TEST(SaveFile, AReadOnlyFileInAWritableFolderIsRefusedAndKept) {
    // Needs a user whose permissions are checked; root's never are.
    TempDir dir;
    constexpr uid_t nobody = 65534;
    testing::write_bytes(dir.path() / "doc.md", "read only");
    ::chmod(dir.path().c_str(), 0777);
    ::chmod((dir / "doc.md").c_str(), 0444);
    if (::getuid() == 0) ASSERT_EQ(::chown((dir / "doc.md").c_str(), nobody, nobody), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::getuid() == 0 && (::setgid(nobody) != 0 || ::setuid(nobody) != 0)) ::_exit(2);
        auto saved = save_file(dir / "doc.md", "replaced");
        auto written = write_file(dir / "doc.md", {'x'});
        bool refused = !saved && saved.error() == "Save failed: Permission denied (os error 13)" && !written &&
                       written.error() == "Write failed: Permission denied (os error 13)";
        ::_exit(refused ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 2) << "cannot become an ordinary user";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a read-only file was replaced, or the error text differs";
    EXPECT_EQ(testing::read_bytes(dir.path() / "doc.md"), "read only");
    EXPECT_EQ(entry_count(dir.path()), 1u);
}

// The same note kept in two folders (hard links) stays one file: it is written
// in place, once its old text is safe in the version history, and the answer says why.
TEST(SaveFile, AFileWithOtherNamesIsWrittenInPlaceAfterItsOldTextIsKept) {
    TempDir dir, history;
    std::filesystem::create_directories(dir.path() / "a");
    std::filesystem::create_directories(dir.path() / "b");
    testing::write_bytes(dir.path() / "a/note.md", "old text");
    std::filesystem::create_hard_link(dir.path() / "a/note.md", dir.path() / "b/note.md");
    auto saved = save_file(dir / "a/note.md", "new text", history.path());
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ((*saved)["written_in_place"], "other_names");
    EXPECT_EQ((*saved)["folder"], (dir.path() / "a").string());
    EXPECT_EQ(testing::read_bytes(dir.path() / "b/note.md"), "new text");
    EXPECT_EQ(std::filesystem::hard_link_count(dir.path() / "a/note.md"), 2u);
    auto kept = list_snapshots(history.path(), (dir.path() / "a/note.md").string());
    ASSERT_TRUE(kept && kept->size() == 1u) << (kept ? kept->dump() : kept.error());
    EXPECT_EQ(get_snapshot_content(history.path(), (dir.path() / "a/note.md").string(), (*kept)[0]["id"]).value(), "old text");
    // A shorter text leaves nothing of the longer one behind.
    ASSERT_TRUE(save_file(dir / "b/note.md", "n", history.path()));
    EXPECT_EQ(testing::read_bytes(dir.path() / "a/note.md"), "n");
    // Without a history to keep the old text in, nothing is written over.
    auto refused = save_file(dir / "a/note.md", "lost?");
    ASSERT_FALSE(refused);
    EXPECT_EQ(testing::read_bytes(dir.path() / "a/note.md"), "n");
    // An ordinary file is replaced whole, as always: no copy is made for it.
    testing::write_bytes(dir.path() / "plain.md", "p");
    EXPECT_EQ(save_file(dir / "plain.md", "q", history.path()).value(), nullptr);
    EXPECT_EQ(list_snapshots(history.path(), (dir.path() / "plain.md").string())->size(), 0u);
}

// A writable file in a folder the user may not add files to: the folder
// refuses the new copy, so the file is written in place, its old text kept first.
TEST(SaveFile, AWritableFileInAFolderThatRefusesNewFilesIsWrittenInPlace) {
    TempDir dir, history;
    constexpr uid_t nobody = 65534;
    std::filesystem::create_directories(dir.path() / "shared");
    testing::write_bytes(dir.path() / "shared/doc.md", "old");
    ::chmod(dir.path().c_str(), 0755);
    ::chmod((dir / "shared").c_str(), 0555);
    ::chmod((dir / "shared/doc.md").c_str(), 0666);
    ::chmod(history.path().c_str(), 0777);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::getuid() == 0 && (::setgid(nobody) != 0 || ::setuid(nobody) != 0)) ::_exit(2);
        auto saved = save_file(dir / "shared/doc.md", "new", history.path());
        bool told = saved && (*saved)["written_in_place"] == "folder_refuses" &&
                    (*saved)["folder"] == (dir.path() / "shared").string();
        ::_exit(told ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 2) << "cannot become an ordinary user";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the save failed or did not say why it wrote in place";
    EXPECT_EQ(testing::read_bytes(dir.path() / "shared/doc.md"), "new");
    EXPECT_EQ(entry_count(dir.path() / "shared"), 1u);
    ::chmod((dir / "shared").c_str(), 0755);
}

TEST(SaveFile, ThroughALinkWritesTheTargetAndKeepsTheLink) {
    TempDir dir;
    testing::write_bytes(dir.path() / "real.md", "a");
    std::filesystem::create_symlink(dir.path() / "real.md", dir.path() / "link.md");
    ASSERT_TRUE(save_file(dir / "link.md", "b"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "link.md"));
    EXPECT_EQ(testing::read_bytes(dir.path() / "real.md"), "b");
}

// An export written over a file with a second name (the same report kept in
// two folders) is the page's save's case: the file stays one, written in place
// once its old bytes are in the version history, with the same answer.
TEST(WriteFile, AFileWithOtherNamesKeepsThemAsASaveDoes) {
    TempDir dir, history;
    testing::write_bytes(dir.path() / "report.html", "<p>old</p>");
    ::chmod((dir / "report.html").c_str(), 0640);
    std::filesystem::create_hard_link(dir.path() / "report.html", dir.path() / "shared.html");
    auto written = write_file(dir / "report.html", {'<', 'p', '>', 'n', 'e', 'w'}, history.path());
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ((*written)["written_in_place"], "other_names");
    EXPECT_EQ(testing::read_bytes(dir.path() / "shared.html"), "<p>new");
    EXPECT_EQ(std::filesystem::hard_link_count(dir.path() / "report.html"), 2u);
    EXPECT_EQ(testing::mode_of(dir.path() / "report.html"), 0640u);
    auto kept = list_snapshots(history.path(), (dir.path() / "report.html").string());
    ASSERT_TRUE(kept && kept->size() == 1u);
    EXPECT_EQ(get_snapshot_content(history.path(), (dir.path() / "report.html").string(), (*kept)[0]["id"]).value(),
              "<p>old</p>");
    // Ordinary writes are as before: a new file, and a file of one name replaced whole, no copy made.
    EXPECT_EQ(write_file(dir / "new.pdf", {'%'}, history.path()).value(), nullptr);
    EXPECT_EQ(write_file(dir / "new.pdf", {'%', '2'}, history.path()).value(), nullptr);
    EXPECT_EQ(testing::read_bytes(dir.path() / "new.pdf"), "%2");
    EXPECT_EQ(list_snapshots(history.path(), (dir.path() / "new.pdf").string())->size(), 0u);
}

TEST(WriteFile, CreatesOrReplacesAndNamesEachFault) {
    TempDir dir;
    const std::vector<uint8_t> bytes = {0, 1, 255};
    ASSERT_TRUE(write_file(dir / "img.png", bytes));
    EXPECT_EQ(testing::read_bytes(dir.path() / "img.png"), std::string("\0\1\xFF", 3));
    ASSERT_TRUE(write_file(dir / "img.png", {7}));
    EXPECT_EQ(testing::read_bytes(dir.path() / "img.png"), "\7");
    EXPECT_EQ(write_file(dir / "missing/img.png", bytes).error(), "Cannot access path");
    EXPECT_EQ(write_file("/", bytes).error(), "Invalid path");
    EXPECT_EQ(write_file(dir / "img.png/..", bytes).error(), "Invalid filename");
    EXPECT_EQ(write_file(dir / ".pypirc", bytes).error(), "Permission denied");
    EXPECT_EQ(write_file(dir / std::string("a\0b", 3), bytes).error(), "Invalid path");
    EXPECT_TRUE(write_file(dir.path().native(), bytes).error().starts_with("Write failed: Is a directory"));
}

TEST(WriteFile, ALinkToASensitiveFileIsRefused) {
    TempDir dir;
    std::filesystem::create_directories(dir.path() / ".ssh");
    testing::write_bytes(dir.path() / ".ssh/authorized_keys", "mine");
    std::filesystem::create_symlink(dir.path() / ".ssh/authorized_keys", dir.path() / "pasted.png");
    EXPECT_EQ(write_file(dir / "pasted.png", {'x'}).error(), "Permission denied");
    EXPECT_EQ(testing::read_bytes(dir.path() / ".ssh/authorized_keys"), "mine");
}

}  // namespace
}  // namespace velsor::fs
