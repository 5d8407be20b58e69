/*
 * Runs the folder watcher against real temporary folders and compares the events it emits, in
 * order, as plain text. A test starts a watch with an emitter that appends to a log, changes
 * files, then sleeps past the debounce and reads everything collected so far. The log is never
 * cleared, so a later check in the same test sees the earlier events too. The tests depend on real
 * time: the sleeps separate changes that must be seen one after another.
 */
#include "fs/fs_commands.hpp"
#include "fs/watcher.hpp"
#include "fs_test_support.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace velsor::fs {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;

// Collects events as lines of text. The watcher delivers them while the test thread sleeps or
// works, so a mutex guards the list on both sides.
class EventLog {
public:
    EventEmitter emitter() {
        return [this](const std::string& name, const nlohmann::ordered_json& payload) {
            std::lock_guard lock(m_mutex);
            // The payload is ordered JSON, so the keys keep the order they were added in and the
            // whole line can be compared as a string.
            m_events.push_back(name + " " + payload.dump());
        };
    }
    // Returns a copy made under the lock, so the test can inspect it while more events arrive.
    std::vector<std::string> events() {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    // Always waits the full time instead of returning at the first event, so that events which
    // should not come would be caught as well.
    std::vector<std::string> settle() {
        std::this_thread::sleep_for(2000ms);  // one debounce second, the queue interval and room for a busy machine
        return events();
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_events;
};

std::string event(const std::string& path, const char* kind) {
    // The doubled braces are literal ones for fmt. The path is put in unescaped, so this matches
    // only paths that JSON would write unchanged, without quotes, backslashes or control
    // characters.
    return fmt::format(R"(fs-changed {{"path":"{}","kind":"{}"}})", path, kind);
}

TEST(Watcher, ReportsTheFolderAndItsSubfoldersAfterTheDebounce) {
    // The second folder is not watched; it is the far side of the moves into and out of the
    // watched one.
    TempDir dir, outside;
    testing::write_bytes(dir.path() / "sub/keep.md", "");
    testing::write_bytes(dir.path() / "old-name.md", "");
    testing::write_bytes(dir.path() / "leaving.md", "");
    testing::write_bytes(outside.path() / "arriving.md", "");
    WatcherState state;
    EventLog log;
    const std::string watched = dir.path().native() + "/";  // kept as given, joined without a doubled "/"
    ASSERT_TRUE(state.watch(watched, log.emitter()));

    EXPECT_EQ(testing::read_bytes(dir.path() / "leaving.md"), "");  // reading is no change
    testing::write_bytes(dir.path() / "new.md", "1");
    testing::write_bytes(dir.path() / "new.md", "12");    // merged into its creation
    testing::write_bytes(dir.path() / "sub/inner.md", "");  // below the folder: watched too
    // ".git" is missing from the expected events and ".github" is there, so the name must match as
    // a whole and not by its beginning.
    std::filesystem::create_directory(dir.path() / ".git");
    std::filesystem::create_directory(dir.path() / ".github");
    // A rename inside the folder is reported as "modify" for the old and the new name. A move
    // across its border shows one side only: "remove" when leaving, "create" when arriving.
    std::filesystem::rename(dir.path() / "old-name.md", dir.path() / "new-name.md");
    std::filesystem::rename(dir.path() / "leaving.md", outside.path() / "left.md");
    std::filesystem::rename(outside.path() / "arriving.md", dir.path() / "arrived.md");
    std::this_thread::sleep_for(500ms);
    // Half a second is inside the debounce, so an event here would mean changes are passed on
    // before they can be merged.
    EXPECT_TRUE(log.events().empty()) << "held back for the debounce second";

    const std::string d = dir.path().native();
    EXPECT_EQ(log.settle(), (std::vector<std::string>{
                                event(d + "/new.md", "create"),
                                event(d + "/sub/inner.md", "create"),
                                event(d + "/.github", "create"),
                                event(d + "/old-name.md", "modify"),
                                event(d + "/new-name.md", "modify"),
                                event(d + "/leaving.md", "remove"),
                                event(d + "/arrived.md", "create"),
                            }));
}

TEST(Watcher, FoldersThatAppearOrAreRenamedAreWatchedUnderTheirNewName) {
    TempDir dir;
    // "h" is the eighth folder level and "i" the ninth. A file made in "h" is reported below and
    // one made in "i" is not, which marks where watching ends.
    std::filesystem::create_directories(dir.path() / "a/b/c/d/e/f/g/h/i");  // "i" lies deeper than the tree shows
    testing::write_bytes(dir.path() / "docs/guide.md", "");
    WatcherState state;
    EventLog log;
    ASSERT_TRUE(state.watch(dir.path().native(), log.emitter()));

    std::filesystem::create_directory(dir.path() / "fresh");
    std::this_thread::sleep_for(100ms);  // the watcher adds the new folder as its creation comes in
    testing::write_bytes(dir.path() / "fresh/note.md", "");
    std::filesystem::rename(dir.path() / "docs", dir.path() / "manual");
    // Gives the watcher time to take in the rename, so that the next change is reported under
    // "manual" and not under the old name.
    std::this_thread::sleep_for(100ms);
    testing::write_bytes(dir.path() / "manual/guide.md", "changed");
    testing::write_bytes(dir.path() / "a/b/c/d/e/f/g/h/deep.md", "");
    testing::write_bytes(dir.path() / "a/b/c/d/e/f/g/h/i/too-deep.md", "");

    const std::string d = dir.path().native();
    EXPECT_EQ(log.settle(), (std::vector<std::string>{
                                event(d + "/fresh", "create"),
                                event(d + "/fresh/note.md", "create"),
                                event(d + "/docs", "modify"),
                                event(d + "/manual", "modify"),
                                event(d + "/manual/guide.md", "modify"),
                                event(d + "/a/b/c/d/e/f/g/h/deep.md", "create"),
                            }));
}

// A killed save's copy beside a document, in the folder or any folder below
// it, goes when the program next watches that folder (it opens it).
TEST(Watcher, WatchingAFolderRemovesWhatKilledSavesLeftInItAndBelow) {
    TempDir dir;
    // Leaves a file behind as if a save had died `seconds_ago`. The content is written first,
    // because writing would set the time back to now.
    auto left = [&](const std::filesystem::path& path, int seconds_ago) {
        testing::write_bytes(path, "a whole copy of the text");
        // The access time comes first and the modification time second.
        const timespec times[2] = {{::time(nullptr) - seconds_ago, 0}, {::time(nullptr) - seconds_ago, 0}};
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    };
    left(dir.path() / ".doc.md.00000000000000b1.tmp", 5);
    left(dir.path() / "sub/deeper/.note.md.00000000000000b2.tmp", 5);
    left(dir.path() / "sub/.now.md.00000000000000b3.tmp", 0);  // a save this very moment
    testing::write_bytes(dir.path() / "sub/deeper/note.md", "kept");
    WatcherState state;
    EventLog log;
    ASSERT_TRUE(state.watch(dir.path().native(), log.emitter()));
    // Checked right after watch() returns, with no sleep: the cleaning has to be done by then, for
    // subfolders too. A copy five seconds old goes, while one just written stays because a save
    // may still be using it.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / ".doc.md.00000000000000b1.tmp"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "sub/deeper/.note.md.00000000000000b2.tmp"));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "sub/.now.md.00000000000000b3.tmp"));
    EXPECT_EQ(testing::read_bytes(dir.path() / "sub/deeper/note.md"), "kept");
    state.unwatch();
}

TEST(Watcher, AnAtomicSaveIsReportedAsAChangeOfTheDocumentOnly) {
    TempDir dir;
    testing::write_bytes(dir.path() / "doc.md", "old");
    WatcherState state;
    EventLog log;
    ASSERT_TRUE(state.watch(dir.path().native(), log.emitter()));
    ASSERT_TRUE(save_file((dir.path() / "doc.md").native(), "new"));
    // One "modify" of the document is all that is expected: no event for a helper file, and no
    // "remove" or "create" of the document itself.
    EXPECT_EQ(log.settle(), (std::vector<std::string>{event(dir.path().native() + "/doc.md", "modify")}));
}

// A Latin-1 name reads as its neighbour's real name with U+FFFD: its change is
// its own event, marked as naming no file, so the open neighbour is not reloaded.
TEST(Watcher, AChangeToANameThatIsNotUtf8IsMarkedAndKeptApartFromItsLookAlike) {
    TempDir dir;
    const std::string shown = dir.path().native() + "/caf\xEF\xBF\xBD.md";
    // E9 on its own is not valid UTF-8, so this name can only be shown with U+FFFD. The next file
    // really has U+FFFD in its name, so both are shown as the same path.
    testing::write_bytes(dir.path() / "caf\xE9.md", "old");
    testing::write_bytes(shown, "old");
    WatcherState state;
    EventLog log;
    ASSERT_TRUE(state.watch(dir.path().native(), log.emitter()));
    testing::write_bytes(dir.path() / "caf\xE9.md", "new");
    testing::write_bytes(shown, "new");
    EXPECT_EQ(log.settle(), (std::vector<std::string>{
                                R"(fs-changed {"path":")" + shown + R"(","kind":"modify","not_utf8":true})",
                                event(shown, "modify"),
                            }));
}

TEST(Watcher, AWatchReplacesThePreviousOneAndAFailedWatchLeavesNone) {
    TempDir a, b;
    WatcherState state;
    EventLog log;
    ASSERT_TRUE(state.watch(a.path().native(), log.emitter()));
    ASSERT_TRUE(state.watch(b.path().native(), log.emitter()));
    testing::write_bytes(a.path() / "in-a.md", "");
    testing::write_bytes(b.path() / "in-b.md", "");
    // The change in the first folder is absent, so its watch ended when the second began.
    EXPECT_EQ(log.settle(), std::vector<std::string>{event(b.path().native() + "/in-b.md", "create")});

    testing::write_bytes(b.path() / "file.md", "");
    // The failed call also ends the watch on `b`. The log still holds just the one event from
    // before: neither "file.md", whose change was pending, nor "after.md" is added.
    EXPECT_EQ(state.watch(b / "file.md", log.emitter()).error(), "Not a valid directory");
    testing::write_bytes(b.path() / "after.md", "");
    EXPECT_EQ(log.settle().size(), 1u);
}

TEST(Watcher, WatchingTheWatchedFolderAgainKeepsWhatItHoldsAndAFolderMadeAnewIsWatchedAnew) {
    TempDir dir;
    WatcherState state;
    EventLog log;
    const std::string watched = dir.path().native();
    ASSERT_TRUE(state.watch(watched, log.emitter()));
    testing::write_bytes(dir.path() / "held.md", "");
    // Asked again inside the debounce second: the change already seen is still reported.
    ASSERT_TRUE(state.watch(watched, log.emitter()));
    EXPECT_EQ(log.settle(), std::vector<std::string>{event(watched + "/held.md", "create")});

    std::filesystem::remove_all(dir.path());
    // The path is the same but the folder is a new one, and a watch on the old folder would see
    // nothing of it. Comparing paths alone is therefore not enough to keep an existing watch.
    std::filesystem::create_directory(dir.path());
    ASSERT_TRUE(state.watch(watched, log.emitter()));
    testing::write_bytes(dir.path() / "after.md", "");
    const auto events = log.settle();
    ASSERT_FALSE(events.empty());
    // Only the last event is fixed; what the removal itself reports before it is left open.
    EXPECT_EQ(events.back(), event(watched + "/after.md", "create"));
}

TEST(Watcher, UnwatchWithNothingWatchedSucceeds) {
    WatcherState state;
    // Success carries a JSON null, whether or not there was a watch to end.
    EXPECT_EQ(unwatch_directory(state).value(), Json(nullptr));
    TempDir dir;
    EventLog log;
    ASSERT_TRUE(state.watch(dir.path().native(), log.emitter()));
    EXPECT_TRUE(unwatch_directory(state));
    testing::write_bytes(dir.path() / "x.md", "");
    // The file is made after the watch ended, so even the full wait brings nothing.
    EXPECT_TRUE(log.settle().empty());
}

TEST(Watcher, AfterTheShutDownAWatchIsRefusedAndNothingIsReported) {
    TempDir dir;
    WatcherState state;
    EventLog log;
    ASSERT_TRUE(state.watch(dir.path().native(), log.emitter()));
    state.shut_down();
    testing::write_bytes(dir.path() / "during-exit.md", "");
    // Shutting down is final: unlike after unwatch, a new watch is refused with its own message.
    EXPECT_EQ(state.watch(dir.path().native(), log.emitter()).error(), "Cannot watch a folder: the program is closing");
    testing::write_bytes(dir.path() / "after-exit.md", "");
    EXPECT_TRUE(log.settle().empty());
    // Unwatching still succeeds after the shutdown, so closing code may call both in this order.
    EXPECT_TRUE(unwatch_directory(state));
}

}  // namespace
}  // namespace velsor::fs
