/*
 * Runs search_files over small trees built in temporary folders and checks which paths come back,
 * in what order, and where the walk ends. Hits are paths relative to the searched folder, held in
 * a JSON array; a failed or stopped search gives an error string instead. Most checks go through
 * one helper that unwraps the array, and those about errors call search_files directly.
 */
#include "fs/fs_commands.hpp"
#include "fs_test_support.hpp"

#include <algorithm>

namespace velsor::fs {
namespace {

using testing::TempDir;

std::vector<std::string> found(const std::string& dir, const std::string& query) {
    return search_files(dir, query).value().get<std::vector<std::string>>();
}

TEST(SearchFiles, MatchesLowerCaseNamesAndSkipsDotsAndLinks) {
    TempDir dir;
    testing::write_bytes(dir.path() / "docs/readme.md", "");
    testing::write_bytes(dir.path() / "Mdown", "");
    testing::write_bytes(dir.path() / "my md.txt", "");
    testing::write_bytes(dir.path() / ".git/hooks.md", "");
    testing::write_bytes(dir.path() / ".hidden.md", "");
    std::filesystem::create_directory_symlink(dir.path() / "docs", dir.path() / "linked-md");
    auto all = found(dir.path().native(), "MD");
    // The order in a folder is the file system's, so the hits are sorted first; by bytes, "Mdown"
    // comes before "docs".
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (std::vector<std::string>{"Mdown", "docs/readme.md", "my md.txt"}));
    // The leading space counts: a trimmed query would match all three names again.
    EXPECT_EQ(found(dir.path().native(), " md"), std::vector<std::string>{"my md.txt"});
}

TEST(SearchFiles, FoldsCaseAsTheDocumentFindDoes) {
    TempDir dir;
    testing::write_bytes(dir.path() / "İstanbul notes.md", "");
    testing::write_bytes(dir.path() / "ΟΔΟΣ.md", "");
    // Full lower-casing turns İ into i plus a combining dot, where "istanbul" would not be found,
    // so the folding has to bring both spellings together.
    EXPECT_EQ(found(dir.path().native(), "istanbul"), std::vector<std::string>{"İstanbul notes.md"});
    EXPECT_EQ(found(dir.path().native(), "İSTANBUL"), std::vector<std::string>{"İstanbul notes.md"});
    // Typed with the ordinary σ, although lower-casing the whole word would end it in ς.
    EXPECT_EQ(found(dir.path().native(), "οδοσ"), std::vector<std::string>{"ΟΔΟΣ.md"});
}

TEST(SearchFiles, AMatchingFolderComesBeforeWhatItHolds) {
    TempDir dir;
    testing::write_bytes(dir.path() / "notes/notes-1.md", "");
    // Left unsorted, since the order is what is tested.
    EXPECT_EQ(found(dir.path().native(), "notes"), (std::vector<std::string>{"notes", "notes/notes-1.md"}));
}

TEST(SearchFiles, StopsAtFiftyAndAtDepthEight) {
    TempDir dir;
    for (int i = 0; i < 60; ++i) testing::write_bytes(dir.path() / ("hit" + std::to_string(i)), "");
    EXPECT_EQ(found(dir.path().native(), "hit").size(), 50u);

    TempDir deep;
    std::filesystem::path at = deep.path();
    for (int depth = 0; depth < 8; ++depth) at /= "d" + std::to_string(depth);
    testing::write_bytes(at / "target-nine.md", "");    // nine components: depth 8
    testing::write_bytes(at / "d8/target-ten.md", "");  // ten: depth 9
    EXPECT_EQ(found(deep.path().native(), "target"),
              std::vector<std::string>{"d0/d1/d2/d3/d4/d5/d6/d7/target-nine.md"});
}

// Counts the iterator's own descriptor too, which is harmless because both counts being compared
// include it.
size_t open_descriptors() {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                             std::filesystem::directory_iterator{}));
}

TEST(SearchFiles, ASearchThatFillsUpOnAFolderLeavesNoDescriptorOpen) {
    // Every match is a folder, so the fiftieth is one too: the walk stops at its door.
    TempDir dir;
    for (int i = 0; i < 50; ++i) std::filesystem::create_directories(dir.path() / ("hit" + std::to_string(i)));
    const size_t before = open_descriptors();
    // Repeating makes a leak plain: one descriptor lost per search would add 20.
    for (int round = 0; round < 20; ++round) ASSERT_EQ(found(dir.path().native(), "hit").size(), 50u);
    EXPECT_EQ(open_descriptors(), before);
}

TEST(SearchFiles, BlankQueriesAndBadFolders) {
    // A blank query is answered before the folder is looked at, so even a missing one gives no
    // error.
    EXPECT_EQ(search_files("/definitely/not/here", "   ").value(), Json::array());
    EXPECT_EQ(search_files("/definitely/not/here", "x").error(), "Directory does not exist");
    TempDir dir;
    testing::write_bytes(dir.path() / "file.md", "");
    EXPECT_EQ(search_files(dir / "file.md", "file").value(), Json::array());
}

TEST(SearchFiles, AStoppedWalkEndsAtOnceWithItsOwnError) {
    TempDir dir;
    for (int i = 0; i < 20; ++i) testing::write_bytes(dir.path() / ("d" + std::to_string(i)) / "x.md", "");
    int asked = 0;
    // Says stop from the fourth call on.
    auto stop_after_three = [&asked] { return ++asked > 3; };
    EXPECT_EQ(search_files(dir.path().native(), "x", stop_after_three).error(), kSearchStopped);
    EXPECT_LE(asked, 6);  // the walk did not go on after the answer
    // A blank query walks nothing, so nothing can stop it.
    EXPECT_EQ(search_files(dir.path().native(), " ", [] { return true; }).value(), Json::array());
}

}  // namespace
}  // namespace velsor::fs
