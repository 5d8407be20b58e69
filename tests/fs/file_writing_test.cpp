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
    EXPECT_EQ(save_file(dir / "new.md", "x").error(), "Not a valid file");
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

TEST(SaveFile, ThroughALinkWritesTheTargetAndKeepsTheLink) {
    TempDir dir;
    testing::write_bytes(dir.path() / "real.md", "a");
    std::filesystem::create_symlink(dir.path() / "real.md", dir.path() / "link.md");
    ASSERT_TRUE(save_file(dir / "link.md", "b"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "link.md"));
    EXPECT_EQ(testing::read_bytes(dir.path() / "real.md"), "b");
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
