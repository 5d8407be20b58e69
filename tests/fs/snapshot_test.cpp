/*
 * Checks the snapshot store from creation through listing, reading and cleanup to its statistics,
 * all under a root in a temporary folder. Each document has its own folder, keyed by a digest of
 * its path, and its snapshots are .snap files whose names begin with a UTC stamp, so name order
 * mostly stands for age. Many tests write such files directly, which lets them choose any age
 * without waiting. The store's functions take the root as an argument, so no test touches the
 * user's own snapshots.
 */
#include "fs/fs_commands.hpp"
#include "fs/snapshot_store.hpp"
#include "fs_test_support.hpp"
#include "util/digest.hpp"

#include <chrono>
#include <regex>

namespace velsor::fs {
namespace {

using testing::TempDir;

int64_t now_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

class SnapshotTest : public ::testing::Test {
protected:
    // Must stay declared first: the two paths below are built from it, and members are initialised
    // in order of declaration. The root itself is not created here, so tests can see whether the
    // store makes it.
    TempDir m_dir;
    std::filesystem::path m_root = m_dir.path() / "data/velsor/snapshots";
    std::string m_doc = m_dir / "work/doc.md";

    // Writing the document also creates its folder, without which create_snapshot fails. The text
    // on disk is not what gets stored; tests pass the content themselves.
    void SetUp() override { testing::write_bytes(m_doc, "text"); }
    std::filesystem::path doc_folder() const { return m_root / snapshot_folder_key(m_doc); }
    // Names sorted from oldest to newest as far as the stamps tell, or an empty list while the
    // document has no folder.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        if (std::filesystem::exists(doc_folder()))
            for (auto& e : std::filesystem::directory_iterator(doc_folder())) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Writes past the store, so neither duplicate checks nor retention run. An empty folder key
    // puts the file directly in the root.
    void place(const std::string& folder_key, const std::string& name, const std::string& body = "x") {
        testing::write_bytes(m_root / folder_key / name, body);
    }
};

TEST_F(SnapshotTest, NamesFilesByStampAndContentTagInAFolderKeyedByPath) {
    ASSERT_EQ(create_snapshot(m_root, m_doc, "hello").value(), true);
    auto names = files();
    ASSERT_EQ(names.size(), 1u);
    // The tag is the first eight hex digits of the content's SHA-256, here that of "hello".
    EXPECT_TRUE(std::regex_match(names[0], std::regex(R"(\d{8}T\d{6}_2cf24dba\.snap)"))) << names[0];
    EXPECT_EQ(doc_folder().filename().native().size(), 12u);
    EXPECT_EQ(snapshot_folder_key("/a"), sha256_hex("/a").substr(0, 12));
    EXPECT_EQ(testing::read_bytes(doc_folder() / names[0]), "hello");
    // Another form of the same path shares the history.
    EXPECT_EQ(create_snapshot(m_root, m_dir / "work/../work/./doc.md", "hello").value(), false);
}

TEST_F(SnapshotTest, OnlyTheNewestIsComparedForDuplicates) {
    EXPECT_EQ(create_snapshot(m_root, m_doc, "A").value(), true);
    EXPECT_EQ(create_snapshot(m_root, m_doc, "A").value(), false);
    EXPECT_EQ(files().size(), 1u);
    // Same second, so "newest" is by tag: place an older A and a newer B by hand.
    place(snapshot_folder_key(m_doc), "29990101T000000_" + sha256_hex("B").substr(0, 8) + ".snap", "B");
    // The stamp from the year 2999 keeps B the newest, so A is compared with B alone and stored
    // again although an older A exists.
    EXPECT_EQ(create_snapshot(m_root, m_doc, "A").value(), true);
}

// Within one second the names differ only by the content's digest: the
// snapshots still list, compare and go in the order they were taken. The
// contents are picked so that their digests sort the other way round.
TEST_F(SnapshotTest, SnapshotsWithinOneSecondKeepTheOrderTheyWereTakenIn) {
    std::vector<std::string> contents;
    for (int i = 0; contents.size() < 3; ++i) {
        const std::string text = "version " + std::to_string(i);
        // Keeps the first text, then only those whose tag sorts below the last one kept, so
        // sorting by name would list them backwards. If the clock moves to the next second midway,
        // the stamps give the same expected order.
        if (contents.empty() || sha256_hex(text).substr(0, 8) < sha256_hex(contents.back()).substr(0, 8)) contents.push_back(text);
    }
    for (const auto& text : contents) ASSERT_EQ(create_snapshot(m_root, m_doc, text).value(), true) << text;
    const auto list = list_snapshots(m_root, m_doc).value();
    ASSERT_EQ(list.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        // Listing is newest first and contents oldest first, hence the mirrored index: list[0]
        // holds contents[2].
        EXPECT_EQ(get_snapshot_content(m_root, m_doc, list[i]["id"]).value(), contents[2 - i]) << "newest first";
    }
    // The newest is the one compared: the last content again is no new snapshot, the first one is.
    EXPECT_EQ(create_snapshot(m_root, m_doc, contents[2]).value(), false);
    // Retention by count keeps the newest taken.
    EXPECT_EQ(cleanup_snapshots(m_root, 30, 1).value(), 2u);
    const auto kept = list_snapshots(m_root, m_doc).value();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(get_snapshot_content(m_root, m_doc, kept[0]["id"]).value(), contents[2]);
}

TEST_F(SnapshotTest, KeepsTheNewestHundredAndListsTheNewestFifty) {
    const std::string key = snapshot_folder_key(m_doc);
    // Numbers 0 to 59 fall on 1 January and 60 to 99 on 2 January, one second apart, with the
    // number in hex as the tag. Number 99 becomes 20200102T000039_00000063.
    for (int i = 0; i < 100; ++i) place(key, fmt::format("2020010{}T0000{:02}_{:08x}.snap", 1 + i / 60, i % 60, i));
    ASSERT_EQ(create_snapshot(m_root, m_doc, "newest").value(), true);
    auto names = files();
    // Creating a snapshot trims by count only: the files from 2020 stay, whatever their age, and
    // just number 0 makes room.
    ASSERT_EQ(names.size(), 100u);
    EXPECT_EQ(names.front(), "20200101T000001_00000001.snap");  // the oldest one went

    auto list = list_snapshots(m_root, m_doc).value();
    ASSERT_EQ(list.size(), 50u);
    // An id is the file name without its five characters of ".snap".
    EXPECT_EQ(list[0]["id"], names.back().substr(0, names.back().size() - 5));
    EXPECT_EQ(list[1].dump(), R"({"id":"20200102T000039_00000063","created_at":"2020-01-02T00:00:39+00:00"})");
}

TEST_F(SnapshotTest, HandMadeNamesListAsThemselves) {
    place(snapshot_folder_key(m_doc), "notes.snap");
    place(snapshot_folder_key(m_doc), "a.snap.snap");
    place(snapshot_folder_key(m_doc), "20251301T000000_x.snap");  // month 13: no date
    // Newest first is descending name order, so letters come before digits. Repeated .snap endings
    // are all dropped from the id, and a stamp that is no real date leaves the id standing as
    // created_at.
    EXPECT_EQ(list_snapshots(m_root, m_doc).value().dump(),
              R"([{"id":"notes","created_at":"notes"},{"id":"a","created_at":"a"},)"
              R"({"id":"20251301T000000_x","created_at":"20251301T000000_x"}])");
}

TEST_F(SnapshotTest, ListingANewDocumentCreatesNoFolder) {
    EXPECT_EQ(list_snapshots(m_root, m_doc).value(), Json::array());
    EXPECT_TRUE(std::filesystem::exists(m_root));
    EXPECT_FALSE(std::filesystem::exists(doc_folder()));
}

TEST_F(SnapshotTest, ContentIsReadByValidatedIdOnly) {
    ASSERT_TRUE(create_snapshot(m_root, m_doc, "body"));
    std::string id = list_snapshots(m_root, m_doc).value()[0]["id"];
    EXPECT_EQ(get_snapshot_content(m_root, m_doc, id).value(), "body");
    // A backslash, a slash, a double dot and a NUL byte. The explicit length keeps the NUL inside
    // the string, which would otherwise end at "a".
    for (std::string bad : std::vector<std::string>{"..\\x", "a/b", "x..y", std::string("a\0b", 3)})
        EXPECT_EQ(get_snapshot_content(m_root, "\0bad", bad).error(), "Invalid snapshot ID") << bad;
    EXPECT_EQ(get_snapshot_content(m_root, m_doc, "nope").error(), "Snapshot not found");
    // Opening a pipe for reading normally waits for a writer, and none ever comes here.
    ASSERT_EQ(::mkfifo((doc_folder() / "pipe.snap").c_str(), 0600), 0);  // must not block
    EXPECT_EQ(get_snapshot_content(m_root, m_doc, "pipe").error(), "Snapshot not found");
    // A lone E9 byte is not valid UTF-8, and such content is reported like a missing snapshot.
    place(snapshot_folder_key(m_doc), "latin1.snap", "caf\xE9");
    EXPECT_EQ(get_snapshot_content(m_root, m_doc, "latin1").error(), "Snapshot not found");
}

TEST_F(SnapshotTest, ContentLimitAndPathErrors) {
    // The limit is 10 * 1024 * 1024 bytes and inclusive: one byte more is refused.
    EXPECT_EQ(create_snapshot(m_root, m_doc, std::string(10'485'760, 'a')).value(), true);
    EXPECT_EQ(create_snapshot(m_root, m_doc, std::string(10'485'761, 'a')).error(), "File too large for snapshot");
    EXPECT_EQ(create_snapshot(m_root, m_dir / "missing/doc.md", "x").error(), "Cannot access parent directory");
    EXPECT_EQ(list_snapshots(m_root, m_dir / ".ssh").error(), "Permission denied");
}

TEST_F(SnapshotTest, RetentionByDaysThenCountRemovesEmptiedFolders) {
    const int64_t now = now_seconds();
    place("aaaaaaaaaaaa", format_stamp(now - 30 * 86400 - 2) + "_old.snap");
    // Five seconds inside the 30 days, which leaves time for the cleanup to read the clock a
    // little later than this test did.
    place("aaaaaaaaaaaa", format_stamp(now - 30 * 86400 + 5) + "_recent.snap");
    place("aaaaaaaaaaaa", "notes.snap");  // letters sort after digits: never too old
    place("bbbbbbbbbbbb", format_stamp(now - 40 * 86400) + "_gone.snap");
    place("cccccccccccc", format_stamp(now - 40 * 86400) + "_old.snap");
    place("cccccccccccc", "keep-me.txt");
    place("", "stray-in-root.snap");
    // The three are the old files of folders a, b and c. Folder b is then empty and goes too,
    // while c stays because of its text file.
    EXPECT_EQ(cleanup_snapshots(m_root, 30, 100).value(), 3u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_root / "aaaaaaaaaaaa"), {}), 2);
    EXPECT_FALSE(std::filesystem::exists(m_root / "bbbbbbbbbbbb"));
    EXPECT_TRUE(std::filesystem::exists(m_root / "cccccccccccc/keep-me.txt"));
    EXPECT_TRUE(std::filesystem::exists(m_root / "stray-in-root.snap"));

    // Count: the oldest go first; the hand-made name counts.
    for (int i = 0; i < 120; ++i) place("dddddddddddd", format_stamp(now - 1000 + i) + "_n.snap");
    // Only folder d is over the limit: 120 files less the 100 kept.
    EXPECT_EQ(cleanup_snapshots(m_root, 30, 100).value(), 20u);
    // With one kept, the stamped file of "a" goes and notes.snap stays: it counts, sorting last.
    EXPECT_EQ(cleanup_snapshots(m_root, 30, 1).value(), 100u);
    EXPECT_TRUE(std::filesystem::exists(m_root / "aaaaaaaaaaaa/notes.snap"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_root / "aaaaaaaaaaaa"), {}), 1);
}

TEST_F(SnapshotTest, RetentionZeroDaysAndRefusedValues) {
    const int64_t now = now_seconds();
    place("aaaaaaaaaaaa", format_stamp(now - 5) + "_a.snap");
    place("aaaaaaaaaaaa", format_stamp(now + 3600) + "_future.snap");
    // Negative values are refused, and so is INT64_MAX, which would overflow once turned into
    // seconds. 200,000,000 days fit in 64 bits as seconds but are refused as well, so the bound is
    // tighter than overflow.
    for (auto [days, count] : {std::pair<int64_t, int64_t>{-1, 100}, {30, -1}, {INT64_MAX, 100}, {200'000'000, 100}}) {
        auto result = cleanup_snapshots(m_root, days, count);
        ASSERT_FALSE(result) << days << " " << count;
        EXPECT_TRUE(result.error().starts_with("Invalid retention")) << result.error();
    }
    // A refused call deletes nothing.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_root / "aaaaaaaaaaaa"), {}), 2);
    EXPECT_EQ(cleanup_snapshots(m_root, 90'000'000, 100).value(), 0u);  // a far but real cutoff
    // With zero days the cutoff is the present, so the file stamped an hour ahead survives until
    // the next call allows no files at all.
    EXPECT_EQ(cleanup_snapshots(m_root, 0, 100).value(), 1u);
    EXPECT_EQ(cleanup_snapshots(m_root, 0, 0).value(), 1u);
    EXPECT_FALSE(std::filesystem::exists(m_root / "aaaaaaaaaaaa"));
}

TEST_F(SnapshotTest, StatsCountSnapFilesByExtension) {
    // The root does not exist yet, which counts as an empty store and not as an error.
    EXPECT_EQ(get_snapshot_stats(m_root).value().dump(), R"({"count":0,"size_bytes":0})");
    for (int i = 0; i < 3; ++i) place("aaaaaaaaaaaa", fmt::format("{}.snap", i), std::string(100, 'x'));
    for (int i = 0; i < 2; ++i) place("bbbbbbbbbbbb", fmt::format("{}.snap", i), std::string(100, 'x'));
    // To std::filesystem a name that is only ".snap" has no extension, so it is left out of the
    // five.
    place("bbbbbbbbbbbb", ".snap", "not counted");
    place("bbbbbbbbbbbb", "x.txt", "not counted");
    EXPECT_EQ(get_snapshot_stats(m_root).value().dump(), R"({"count":5,"size_bytes":500})");
}

TEST_F(SnapshotTest, SnapshotsArePrivateAlsoWhereAnOlderStoreWasOpen) {
    // A umask of 022 would leave new folders at 0755, so the private modes checked below must come
    // from the store. The umask belongs to the whole process and is put back at the end.
    const mode_t umask_before = ::umask(022);
    // A store made before: open to everyone, as create_directories made it.
    std::filesystem::create_directories(m_root / "0123456789ab");
    ::chmod(m_root.c_str(), 0755);
    ::chmod((m_root / "0123456789ab").c_str(), 0755);
    ::chmod(m_doc.c_str(), 0600);
    ASSERT_TRUE(create_snapshot(m_root, m_doc, "private words"));
    // An existing root is narrowed from 0755, not just left as found.
    EXPECT_EQ(testing::mode_of(m_root), 0700u);
    EXPECT_EQ(testing::mode_of(doc_folder()), 0700u);
    ASSERT_EQ(files().size(), 1u);
    EXPECT_EQ(testing::mode_of(doc_folder() / files()[0]), 0600u);

    // A store made fresh, parents included.
    const std::filesystem::path fresh = m_dir.path() / "fresh/velsor/snapshots";
    ASSERT_TRUE(create_snapshot(fresh, m_doc, "private words"));
    for (const auto& folder : {fresh.parent_path(), fresh, fresh / snapshot_folder_key(m_doc)})
        EXPECT_EQ(testing::mode_of(folder), 0700u) << folder;
    ::umask(umask_before);
}

TEST(SnapshotStamp, FormatsUtcSeconds) {
    EXPECT_EQ(format_stamp(0), "19700101T000000");
    // 1740787200 is midnight of 1 March 2025 in UTC; the other 50702 seconds are 14:05:02.
    EXPECT_EQ(format_stamp(1740837902), "20250301T140502");
    EXPECT_EQ(format_stamp(-86400), "19691231T000000");
}

}  // namespace
}  // namespace velsor::fs
