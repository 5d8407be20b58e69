/*
 * Tests the terminal session log from creation to its end. Each test opens a logger in a temporary
 * folder with the fixed start time kStart, so file names and header lines can be compared as exact
 * text. From there a log is dropped, closed or discarded: dropping leaves it without a closing
 * line, closing adds one and makes the file read-only, and discarding removes it. Opening returns
 * either an owning pointer or an error text, so the tests check the result before they use the
 * logger.
 */
#include "terminal/session_logger.hpp"

#include "support/serve_process.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <sys/stat.h>

using namespace velsor::terminal;
namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

mode_t mode_of(const fs::path& p) {
    struct stat st{};
    ::stat(p.c_str(), &st);
    // The mask drops the file type bits, so a regular file with mode 0100600 compares as 0600.
    return st.st_mode & 0777;
}

// 2026-12-16T02:40:13Z
const SystemTime kStart = std::chrono::system_clock::from_time_t(1797388813);

// The span borrows the string. With a literal argument the string is a temporary that lives until
// the end of the full statement, so pass the span straight into a call and do not store it.
std::span<const uint8_t> bytes_of(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

}  // namespace

TEST(SessionLogger, WritesHeaderAndNamesTheFileByTimeAndId) {
    velsor::test::TempDir dir;
    fs::path folder = fs::path(dir.path()) / "terminal-logs";
    std::string id = "3f2a9c1e-0000-4000-8000-000000000000";
    // The working directory holds a line break, which would otherwise start a false header line.
    // The CR LF pair comes out as one space: "/work/a b".
    auto logger = SessionLogger::open(folder, id, std::nullopt, "/work/a\r\nb", kStart);
    ASSERT_TRUE(logger) << logger.error();
    fs::path path = (*logger)->path();
    // The name takes only the first eight characters of the id.
    EXPECT_EQ(path.filename(), "20261216-024013-3f2a9c1e.log");
    ASSERT_TRUE((*logger)->write(bytes_of("\x1b[1mhi\r\n")));
    logger->reset();  // dropped unclosed: everything on disk, no closing line
    EXPECT_EQ(slurp(path), "# version: 1\n# session: " + id +
                               "\n# started: 2026-12-16T02:40:13+00:00\n# provider: \n# cwd: /work/a b\n\n\x1b[1mhi\r\n");
    EXPECT_EQ(mode_of(folder), 0700u);
    EXPECT_EQ(mode_of(path), 0600u);
}

TEST(SessionLogger, SameSecondGetsANewNameAndOddIdsStayInTheFolder) {
    velsor::test::TempDir dir;
    fs::path folder = dir.path();
    auto first = SessionLogger::open(folder, "abc", "A=\u2026", "/", kStart);
    auto second = SessionLogger::open(folder, "abc", std::nullopt, "/", kStart);
    // The id is cut and cleaned by bytes: two dots, a slash and two Greek letters of two bytes
    // each give seven underscores, and the x is the eighth byte.
    auto odd = SessionLogger::open(folder, "../\xce\xb1\xce\xb2x", std::nullopt, "/", kStart);
    ASSERT_TRUE(first && second && odd);
    EXPECT_EQ((*first)->path().filename(), "20261216-024013-abc.log");
    EXPECT_EQ((*second)->path().filename(), "20261216-024013-abc-2.log");
    EXPECT_EQ((*odd)->path().filename(), "20261216-024013-_______x.log");
    EXPECT_EQ((*odd)->path().parent_path(), folder);
    first->reset();
    EXPECT_NE(slurp(folder / "20261216-024013-abc.log").find("# provider: A=\u2026\n"), std::string::npos);
}

TEST(SessionLogger, CapCountsTheHeaderAndTheFooterGoesPastIt) {
    velsor::test::TempDir dir;
    auto opened = SessionLogger::open(dir.path(), "cap", std::nullopt, "/", kStart);
    ASSERT_TRUE(opened);
    auto logger = std::move(*opened);
    fs::path path = logger->path();
    std::string chunk(4096, 'x');
    while (logger->bytes_written() + chunk.size() <= kMaxLogBytes) ASSERT_TRUE(logger->write(bytes_of(chunk)));
    std::string rest(kMaxLogBytes - logger->bytes_written(), 'y');
    ASSERT_TRUE(logger->write(bytes_of(rest)));
    EXPECT_EQ(logger->bytes_written(), kMaxLogBytes);
    auto refused = logger->write(bytes_of("z"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Log file size limit exceeded");
    // An empty write adds nothing, so it still succeeds with the log full.
    ASSERT_TRUE(logger->write(bytes_of("")));

    // Closing takes the logger away from the caller. The 1500 ms move the time from 02:40:13 to
    // 02:40:14.500 in the closing line.
    ASSERT_TRUE(SessionLogger::close(std::move(logger), kStart + std::chrono::milliseconds(1500)));
    std::string text = slurp(path);
    std::string footer = "\n# closed: 2026-12-16T02:40:14.500+00:00\n";
    EXPECT_EQ(text.size(), kMaxLogBytes + footer.size());
    EXPECT_TRUE(text.ends_with("y" + footer));
    EXPECT_EQ(mode_of(path), 0400u);
}

TEST(SessionLogger, DiscardDeletesOnlyItsOwnFile) {
    velsor::test::TempDir dir;
    auto own = SessionLogger::open(dir.path(), "own", std::nullopt, "/", kStart);
    ASSERT_TRUE(own);
    fs::path path = (*own)->path();
    ASSERT_TRUE(SessionLogger::discard(std::move(*own)));
    EXPECT_FALSE(fs::exists(path));

    // Replaced under the same name by someone else: that file stays.
    auto replaced = SessionLogger::open(dir.path(), "own", std::nullopt, "/", kStart);
    ASSERT_TRUE(replaced);
    // The new file has the same path as the logger's own, so a check of the name alone could not
    // tell them apart.
    fs::remove((*replaced)->path());
    std::ofstream((*replaced)->path()) << "someone else's";
    ASSERT_TRUE(SessionLogger::discard(std::move(*replaced)));
    // The first discard freed the name, so the second open got it again without a "-2", and path
    // names the replaced file too.
    EXPECT_EQ(slurp(path), "someone else's");

    // Already gone: success.
    fs::remove(path);
    auto gone = SessionLogger::open(dir.path(), "own", std::nullopt, "/", kStart);
    ASSERT_TRUE(gone);
    fs::remove((*gone)->path());
    EXPECT_TRUE(SessionLogger::discard(std::move(*gone)));
}

TEST(SessionLogger, OpenFailsWithTheSystemText) {
    velsor::test::TempDir dir;
    std::ofstream(fs::path(dir.path()) / "file") << "x";
    // The folder argument is a regular file, so no log can be created inside it.
    auto logger = SessionLogger::open(fs::path(dir.path()) / "file", "id", std::nullopt, "/", kStart);
    ASSERT_FALSE(logger);
    EXPECT_TRUE(logger.error().starts_with("Failed to create log file: ")) << logger.error();
}

TEST(SessionLogger, Rfc3339UsesTheFewestExactFractionDigits) {
    using namespace std::chrono;
    // The fraction has none, three, six or nine digits, whichever is the first to hold the value
    // exactly. The nanosecond row converts without a cast only where system_clock counts
    // nanoseconds, as in libstdc++.
    struct Case {
        system_clock::duration after;
        const char* text;
    } cases[] = {
        {seconds(0), "2026-12-16T02:40:13+00:00"},
        {milliseconds(500), "2026-12-16T02:40:13.500+00:00"},
        {microseconds(1), "2026-12-16T02:40:13.000001+00:00"},
        {nanoseconds(1), "2026-12-16T02:40:13.000000001+00:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(rfc3339_utc(kStart + c.after), c.text);
}
