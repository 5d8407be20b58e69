#include "fs/file_io.hpp"
#include "fs/fs_commands.hpp"
#include "fs_test_support.hpp"

#include <csignal>
#include <sys/resource.h>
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

TEST(SaveFile, NeverCreatesAFile) {
    TempDir dir;
    EXPECT_EQ(save_file(dir / "new.md", "x").error(), "Not a valid file");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "new.md"));
    EXPECT_EQ(save_file(dir.path().native(), "x").error(), "Not a valid file");
}

TEST(SaveFile, AFailedWriteLeavesTheOldFileWhole) {
    TempDir dir;
    testing::write_bytes(dir.path() / "doc.md", "precious");
    // A file-size limit makes the write fail halfway, for any user.
    auto previous_handler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{}, tiny{};
    ::getrlimit(RLIMIT_FSIZE, &previous);
    tiny = previous;
    tiny.rlim_cur = 4;
    ::setrlimit(RLIMIT_FSIZE, &tiny);
    auto saved = save_file(dir / "doc.md", "a replacement longer than four bytes");
    auto written = write_file(dir / "doc.md", std::vector<uint8_t>(64, 'x'));
    ::setrlimit(RLIMIT_FSIZE, &previous);
    ::signal(SIGXFSZ, previous_handler);
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().starts_with("Save failed: File too large (os error 27)")) << saved.error();
    ASSERT_FALSE(written);
    EXPECT_TRUE(written.error().starts_with("Write failed: ")) << written.error();
    EXPECT_EQ(testing::read_bytes(dir.path() / "doc.md"), "precious");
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
