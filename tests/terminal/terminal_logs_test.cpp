/*
 * Tests the folder of saved terminal logs: listing, reading and deleting. Listing reads each log's
 * header, removes logs past their retention time and returns the newest first, so a call to it can
 * change the folder. Reading and deleting take a bare file name, which is checked before any path
 * is touched. The tests write the logs by hand with a chosen modification time and pass a fixed
 * kNow, so no result depends on the clock.
 */
#include "terminal/terminal_logs.hpp"

#include "support/serve_process.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>

#include <sys/stat.h>

using namespace velsor::terminal;
namespace fs = std::filesystem;

namespace {

const SystemTime kNow = std::chrono::system_clock::from_time_t(1797388813);

void write_log(const fs::path& path, const std::string& text, SystemTime modified) {
    // The stream has to be closed before the time is set, because a later flush would move the
    // modification time to the present. As a temporary it closes at the end of this statement.
    std::ofstream(path, std::ios::binary) << text;
    fs::last_write_time(path, fs::file_time_type::clock::from_sys(modified));
}

// The start time goes in as plain text, so a test may pass "1" or "2" where only the order
// matters.
std::string header(const std::string& id, const std::string& started) {
    return fmt::format("# version: 1\n# session: {}\n# started: {}\n# provider: \n# cwd: /home/u/proj\n\n", id, started);
}

std::vector<std::string> names(const std::vector<TerminalLogEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.filename);
    return out;
}

}  // namespace

TEST(TerminalLogs, ListReadsHeadersAndTellsClosedFromRecovered) {
    velsor::test::TempDir dir;
    fs::path folder = dir.path();
    write_log(folder / "closed.log", header("s1", "2026-12-16T01:00:00+00:00") + "out\n# closed: 2026-12-16T01:01:00+00:00\n", kNow);
    write_log(folder / "open.log", header("s2", "2026-12-16T02:00:00+00:00") + "out", kNow);
    write_log(folder / "x.log", "hello", kNow);
    write_log(folder / "empty-id.log", "# session: \n# started: 2026-12-15T00:00:00+00:00\n", kNow);
    // Neither this file nor the next is listed: the extension must be .log in lower case and stand
    // at the very end.
    write_log(folder / "notes.LOG", header("s3", "2026-12-16T03:00:00+00:00"), kNow);
    write_log(folder / "a.log.txt", header("s4", "2026-12-16T03:00:00+00:00"), kNow);

    auto entries = list_terminal_logs(folder, kNow, {});
    // The order follows the started text, newest first. The modification times are all kNow and
    // cannot decide it. x.log has no header, so its empty text sorts last.
    ASSERT_EQ(names(entries), (std::vector<std::string>{"open.log", "closed.log", "empty-id.log", "x.log"}));
    EXPECT_EQ(to_json(entries[1]).dump(),
              R"({"filename":"closed.log","session_id":"s1","started":"2026-12-16T01:00:00+00:00","provider":"","cwd":"/home/u/proj","size_bytes":)" +
                  std::to_string(fs::file_size(folder / "closed.log")) + R"(,"recovered":false})");
    // A log without a closing line counts as recovered, as open.log and the bare x.log show.
    EXPECT_TRUE(entries[0].recovered);
    EXPECT_EQ(entries[2].session_id, "");
    EXPECT_EQ(entries[3].started, "");
    EXPECT_TRUE(entries[3].recovered);
    EXPECT_EQ(entries[3].size_bytes, 5u);
    EXPECT_TRUE(list_terminal_logs(folder / "missing", kNow, {}).empty());
}

TEST(TerminalLogs, RetentionDeletesOnlyOldLogsOfEndedSessions) {
    velsor::test::TempDir dir;
    fs::path folder = dir.path();
    using std::chrono::seconds;
    // The limit itself is still kept: a log exactly kLogRetentionSeconds old stays, and one second
    // more makes it expire.
    write_log(folder / "boundary.log", header("a", "1"), kNow - seconds(kLogRetentionSeconds));
    write_log(folder / "expired.log", header("b", "2"), kNow - seconds(kLogRetentionSeconds + 1));
    write_log(folder / "live.log", header("c", "3"), kNow - seconds(kLogRetentionSeconds + 1));
    write_log(folder / "future.log", header("d", "4"), kNow + seconds(3600));

    // live.log is as old as the deleted expired.log and stays only because its path is in the set
    // passed here. A modification time in the future does not count as old either.
    auto entries = list_terminal_logs(folder, kNow, {folder / "live.log"});
    EXPECT_EQ(names(entries), (std::vector<std::string>{"future.log", "live.log", "boundary.log"}));
    EXPECT_FALSE(fs::exists(folder / "expired.log"));
}

TEST(TerminalLogs, ListKeepsTheFiftyNewest) {
    velsor::test::TempDir dir;
    // Minutes run from 00 to 59, padded to two digits so that text order is time order. The fifty
    // newest are 59 down to 10, and l09 is the first one left out.
    for (int i = 0; i < 60; ++i)
        write_log(fs::path(dir.path()) / fmt::format("l{:02}.log", i), header("s", fmt::format("2026-12-16T00:{:02}:00+00:00", i)), kNow);
    auto entries = list_terminal_logs(dir.path(), kNow, {});
    ASSERT_EQ(entries.size(), 50u);
    EXPECT_EQ(entries.front().filename, "l59.log");
    EXPECT_EQ(entries.back().filename, "l10.log");
}

TEST(TerminalLogs, NameRuleComesBeforeAnyFileAccess) {
    velsor::test::TempDir dir;
    fs::path folder = fs::path(dir.path()) / "logs";
    fs::create_directory(folder);
    // This is the file "../secret.log" would reach from the logs folder, so a name that got past
    // the check would read or delete it.
    std::ofstream(fs::path(dir.path()) / "secret.log") << "secret";
    for (const char* name : {"../secret.log", "a b.log", "log", "a.txt", "a/b.log", "a\\b.log", "c:x.log"}) {
        auto read = read_terminal_log(folder, name);
        ASSERT_FALSE(read) << name;
        EXPECT_EQ(read.error(), "Invalid filename") << name;
        auto removed = delete_terminal_log(folder, name);
        ASSERT_FALSE(removed) << name;
        EXPECT_EQ(removed.error(), "Invalid filename") << name;
    }
    EXPECT_TRUE(fs::exists(fs::path(dir.path()) / "secret.log"));
    EXPECT_TRUE(is_valid_log_name("\u03b1\u03b2-1_2.log"));
    // A well-formed name passes the rule and gets the other error, which shows that the two
    // failures are told apart.
    EXPECT_EQ(read_terminal_log(folder, "absent.log").error(), "Log not found");
    EXPECT_EQ(delete_terminal_log(folder, "absent.log").error(), "Log not found");
}

TEST(TerminalLogs, ReadRemovesEscapeSequencesAndDecodesLossily) {
    // ESC followed by a bracket is removed up to and including the next letter, or to the end of
    // the text. A tilde is no letter, so "[3~a" goes as a whole and "bc" is left. Before anything
    // else only the ESC byte itself goes, which leaves the title text and its bell.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"\x1b[1;32mgreen\x1b[0m  done", "green  done"},
        {"\x1b]0;title\x07prompt", "]0;title\x07prompt"},
        {"\x1b[3~abc", "bc"},
        {"end\x1b", "end"},
        {"\x1b\x1b[31mred", "red"},
        {"cut\x1b[12;", "cut"},
        {"line\r\n\x1b", "line\r\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(strip_escape_sequences(c.in), c.out) << c.in;

    velsor::test::TempDir dir;
    fs::path folder = dir.path();
    std::ofstream(folder / "good.log") << "# version: 1\n\x1b[1mbold\x1b[0m\n";
    // One Latin-1 byte in a program's output, a character cut by the size cap,
    // and the output goes on after them.
    write_log(folder / "latin1.log",
              header("s1", "2026-12-16T01:00:00+00:00") + "caf\xe9 \x1b[1mok\x1b[0m\n\xe4\xb8\n# closed: 2026-12-16T01:01:00+00:00\n", kNow);
    EXPECT_EQ(read_terminal_log(folder, "good.log").value(), "# version: 1\nbold\n");
    // The single byte E9 and the two bytes of an unfinished three-byte character each become one
    // U+FFFD, and the text after them is kept.
    EXPECT_EQ(read_terminal_log(folder, "latin1.log").value(),
              header("s1", "2026-12-16T01:00:00+00:00") + "caf\uFFFD ok\n\uFFFD\n# closed: 2026-12-16T01:01:00+00:00\n");
    auto listed = list_terminal_logs(folder, kNow, {});
    // good.log has no started line, so it sorts after the log that has one.
    ASSERT_EQ(names(listed), (std::vector<std::string>{"latin1.log", "good.log"}));
    EXPECT_EQ(listed[0].session_id, "s1");
    EXPECT_EQ(listed[0].cwd, "/home/u/proj");
    // The closing line is still found although the bytes before it are not valid UTF-8.
    EXPECT_FALSE(listed[0].recovered);
}

TEST(TerminalLogs, DeleteRemovesAReadOnlyLogOnce) {
    velsor::test::TempDir dir;
    fs::path path = fs::path(dir.path()) / "done.log";
    std::ofstream(path) << "x\n# closed: now\n";
    ::chmod(path.c_str(), 0400);
    // Removing a file needs write permission on its folder, not on the file, so the mode 0400 of a
    // closed log does not stand in the way.
    EXPECT_TRUE(delete_terminal_log(dir.path(), "done.log"));
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(delete_terminal_log(dir.path(), "done.log").error(), "Log not found");
}
