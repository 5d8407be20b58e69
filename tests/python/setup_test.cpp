// The runtime's installation against a loopback server: the events in order,
// every way it can fail, and what it leaves on disk.

#include "python_fixture.hpp"

#include "support/scoped_env.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <thread>

namespace velsor::python::testing {
namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;

// A file that cannot be opened reads as an empty string, so a comparison with expected text fails
// with a readable difference instead of an exception.
std::string read_text(const stdfs::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Gives the staging folders still in the program folder. A program folder that does not exist
// yields an empty list through the error code, and the sort is needed because directory order is
// unspecified.
std::vector<std::string> leftovers_of_staging(const stdfs::path& program_dir) {
    std::vector<std::string> found;
    std::error_code ec;
    for (auto& e : stdfs::directory_iterator(program_dir, ec)) {
        if (e.path().filename().string().starts_with("python-staging-")) found.push_back(e.path());
    }
    std::sort(found.begin(), found.end());
    return found;
}

TEST(PythonSetup, ASuccessfulInstallationReportsEveryStepInOrderAndLeavesOnlyTheRuntime) {
    SetupBench bench;
    // A foreign PYTHONHOME would send the new interpreter to another standard library. It is set
    // here so that the "unset" check below proves the installer takes it out of pip's environment.
    test::ScopedEnv env({{"PYTHONHOME", "/somewhere/else"}});
    const std::string archive = fake_runtime_archive();
    // The archive is served in two pieces, which gives exactly one progress event between the
    // start and the end of the download.
    bench.serve(archive, 2);

    auto installed = install_python_runtime(bench.shell, bench.plan);
    ASSERT_TRUE(installed) << installed.error();
    const RuntimeLayout& layout = bench.plan.layout;
    EXPECT_EQ(*installed, layout.executable());

    // The first piece is the larger when the size is odd, and the download covers the first 0.7 of
    // the progress. For 1001 bytes the first piece is 501, so the event shows 501 / 1001 * 0.7,
    // about 0.35.
    const double half = static_cast<double>((archive.size() + 1) / 2) / archive.size() * 0.7;
    const std::string size = fmt::format("{:.0f}MB", archive.size() / 1048576.0);
    const std::vector<SeenEvent> expected = {
        {"downloading", 0.0, "Downloading Python runtime..."},
        {"downloading", half, "Downloading Python runtime... 0MB / " + size},
        {"downloading", 0.7, "Downloading Python runtime... 0MB / " + size},
        {"extracting", 0.7, "Extracting Python runtime..."},
        {"extracting", 0.8, "Extraction complete"},
        {"installing_packages", 0.8, "Installing scientific packages..."},
        {"done", 1.0, "Python environment ready"},
    };
    // The whole list is compared, so an extra, absent or swapped event fails the test. Progress
    // runs to 0.7 for the download, to 0.8 for the unpacking and to 1.0 for the packages.
    EXPECT_EQ(bench.shell.events(), expected);
    // The payload's keys keep their declared order.
    EXPECT_EQ(bench.shell.raw_payloads().front(),
              R"({"status":"downloading","progress":0.0,"message":"Downloading Python runtime..."})");

    // The fake interpreter writes the arguments it was given and the state of PYTHONHOME into
    // files beside itself, which lets the test see how pip was called without installing anything.
    const stdfs::path bin = layout.executable().parent_path();
    EXPECT_EQ(read_text(bin / "arguments"),
              "-m pip install --no-warn-script-location numpy matplotlib pandas scipy sympy Pillow openpyxl seaborn\n");
    EXPECT_EQ(read_text(bin / "pythonhome"), "unset\n");
    EXPECT_EQ(read_text(layout.runtime_dir() / "lib" / "readme.txt"), "the standard library would be here\n");
    // Once everything has succeeded the marker stands, while the archive and the staging folder
    // are gone and the in-progress flag is released, so another set-up could begin.
    EXPECT_TRUE(stdfs::exists(layout.packages_marker()));
    EXPECT_FALSE(stdfs::exists(layout.archive()));
    EXPECT_TRUE(leftovers_of_staging(layout.program_dir).empty());
    EXPECT_FALSE(setup_in_progress());
}

// A set-up killed on its way leaves its staging folder (an unpacked
// runtime); the next set-up or start removes what no set-up holds, and puts
// back a runtime that had been moved aside into one for the swap.
TEST(PythonSetup, StagingLeftByAKilledSetUpIsRemovedAndOneInUseIsKept) {
    SetupBench bench;
    const RuntimeLayout& layout = bench.plan.layout;
    const stdfs::path dir = layout.program_dir;
    // Builds a staging folder with an unpacked runtime in it. The owner flag adds the .owner file,
    // on which a live set-up holds a lock; a folder without one can be judged only by its age.
    const auto staging = [&](const std::string& name, bool owner) {
        stdfs::create_directories(dir / name / "python" / "lib");
        std::ofstream(dir / name / "python" / "lib" / "big.py") << "x";
        if (owner) std::ofstream(dir / name / ".owner");
        return dir / name;
    };
    staging("python-staging-killed", true);
    const stdfs::path old_one = staging("python-staging-oldver", false);
    const auto two_hours_ago = stdfs::file_time_type::clock::now() - 2h;
    // Set after the folder has been filled, because creating entries in it would renew its
    // modification time and make it look fresh.
    stdfs::last_write_time(old_one, two_hours_ago);
    // Killed between moving the runtime aside and moving the new one in: the only runtime is in "previous".
    const stdfs::path swapping = staging("python-staging-swap", true);
    stdfs::create_directories(swapping / "previous" / "bin");
    std::ofstream(swapping / "previous" / "bin" / "python3") << "the runtime";
    // Another copy of the program working in its own, and one this moment being made.
    const stdfs::path busy = staging("python-staging-busy", true);
    // A flock belongs to the open file and not to the process, so this descriptor blocks the
    // cleaner's own attempt even within one process. That lets the test stand in for another
    // running copy.
    const int held = ::open((busy / ".owner").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    // No owner file and a new modification time: the state of a folder between its creation and
    // the moment its lock is taken. Removing it would pull the ground from under a set-up that is
    // just starting.
    const stdfs::path fresh = staging("python-staging-fresh", false);
    std::ofstream(dir / "python-download.tar.gz") << "a download under way";

    // The three removed are the killed one, whose owner file nobody locks, the old one without an
    // owner file, and the interrupted swap. The locked one and the fresh one stay.
    EXPECT_EQ(remove_stale_staging(layout), 3u);
    EXPECT_EQ(leftovers_of_staging(dir), (std::vector<std::string>{busy, fresh}) ) << "in use: kept";
    // The runtime in "previous" has to be moved back before its staging folder is deleted; in the
    // other order the only copy would be lost.
    EXPECT_EQ(read_text(layout.executable()), "the runtime");
    EXPECT_EQ(read_text(dir / "python-download.tar.gz"), "a download under way");
    ::close(held);
    // Closing the descriptor released the lock, so the same folder now counts as abandoned. The
    // fresh one is still too young to be removed.
    EXPECT_EQ(remove_stale_staging(layout), 1u);
    EXPECT_EQ(leftovers_of_staging(dir), (std::vector<std::string>{fresh}));
    EXPECT_EQ(read_text(layout.executable()), "the runtime");
}

TEST(PythonSetup, WithoutADeclaredLengthTheDownloadGoesStraightFromZeroToExtractingAndRedirectsAreFollowed) {
    SetupBench bench;
    const std::string archive = fake_runtime_archive();
    // Here the replies are scripted by hand, so the digest has to be pinned by hand as well;
    // otherwise the verification would stop the installation.
    bench.plan.source.sha256 = sha256_hex(archive);
    // The replies are used in order: the first request gets the redirect, and the request that
    // follows it gets the archive in three pieces with no Content-Length.
    bench.server.script(json::array({{{"status", 302}, {"headers", {{"Location", "/elsewhere/archive.tar.gz"}}}, {"body", ""}},
                                     archive_reply(archive, 3, false)}));

    ASSERT_TRUE(install_python_runtime(bench.shell, bench.plan));
    auto events = bench.shell.events();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0], (SeenEvent{"downloading", 0.0, "Downloading Python runtime..."}));
    // Without a total there is no fraction to show, so the pieces cause no events and the second
    // event is already the unpacking.
    EXPECT_EQ(events[1], (SeenEvent{"extracting", 0.7, "Extracting Python runtime..."}));
    EXPECT_EQ(events.back().status, "done");
    // The last request carries the path from the Location header, which shows that the archive
    // came from the redirect's target.
    EXPECT_EQ(bench.server.requests().back()["path"], "/elsewhere/archive.tar.gz");
}

TEST(PythonSetup, HalfOfADeclaredTotalShowsAsPointThreeFiveWithTheMegabytes) {
    SetupBench bench;
    // Four pieces of one MiB: the second ends exactly at 2 MiB. The bytes are no
    // archive, so the installation ends at the unpacking.
    std::string bytes(4 << 20, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
    // With four equal pieces the second brings the total to 2 of 4 MiB, so progress is 2 / 4 * 0.7
    // = 0.35.
    bench.serve(bytes, 4);

    auto result = install_python_runtime(bench.shell, bench.plan);
    ASSERT_FALSE(result);
    auto events = bench.shell.events();
    // The event is searched for in the list, so the test pins this one reading and leaves the
    // events around it free.
    EXPECT_NE(std::find(events.begin(), events.end(),
                        SeenEvent{"downloading", 0.35, "Downloading Python runtime... 2MB / 4MB"}),
              events.end());
    EXPECT_EQ(events.back().status, "error");
    // The error keeps the last progress reached. The download was complete, so this is 0.7, and
    // the bar does not jump back.
    EXPECT_EQ(events.back().progress, 0.7);
}

// One way to fail, with what must be reported. The digest field is either a keyword, "archive",
// "not_python" or "x", that stands for the digest of those bytes, or a value used as it is, such
// as 64 letters or the empty string.
struct FailureCase {
    std::string name;
    json replies;              // the server's script
    std::string digest;        // "" keeps none, "archive" pins the served archive
    std::string text_begins;   // the returned text and the last event's message
    double error_progress;
};

TEST(PythonSetup, EachFailureEndsWithItsTextAndAnErrorEventWhereTheProgressStood) {
    const std::string archive = fake_runtime_archive();
    const std::string half = archive.substr(0, archive.size() / 2);
    // Declares the full size but sends half and then closes, so the shortfall can be noticed only
    // by comparing the received bytes with the header. The next reply sends the same half and ends
    // with a connection reset.
    const json cut = {{"status", 200},
                      {"headers", {{"Content-Length", std::to_string(archive.size())}}},
                      {"length", false},
                      {"pieces", {{{"data", base64(half)}, {"encoding", "base64"}}}},
                      {"end", "close"}};
    const json reset = {{"status", 200},
                        {"headers", {{"Content-Length", std::to_string(archive.size())}}},
                        {"length", false},
                        {"pieces", {{{"data", base64(half)}, {"encoding", "base64"}}}},
                        {"end", "reset"}};
    // A well-formed archive whose interpreter lies under "cpython" instead of "python". It passes
    // the digest and the unpacking and fails at the search for the executable.
    const std::string not_python = tar_gz({file_entry("cpython/bin/python3", fake_interpreter(), 0755)});
    // Uses the real length of the half, which is rounded down. For 1001 bytes that is 500 / 1001 *
    // 0.7, just under 0.35.
    const double half_progress = static_cast<double>(half.size()) / archive.size() * 0.7;
    // The expected progress tells how far the set-up came: 0.0 before the body, a part of 0.7
    // during it, 0.7 for the digest and for opening the archive, and 0.8 once the unpacking is
    // done.
    const std::vector<FailureCase> cases = {
        {"404", json::array({{{"status", 404}, {"reason", "Not Found"}, {"body", "no"}}}), "archive",
         "Download failed: HTTP 404 Not Found", 0.0},
        {"wrong digest", json::array({archive_reply(archive)}), std::string(64, 'a'),
         "Archive verification failed: SHA-256 is " + sha256_hex(archive), 0.7},
        {"no digest in the build", json::array({archive_reply(archive)}), "",
         "Archive verification failed: this build has no SHA-256 digest", 0.7},
        {"body cut short", json::array({cut}), "archive", "Download interrupted: ", half_progress},
        {"connection reset", json::array({reset}), "archive", "Download interrupted: ", half_progress},
        {"top folder not python", json::array({archive_reply(not_python)}), "not_python",
         "Python executable not found after extraction", 0.8},
        {"not an archive", json::array({archive_reply(std::string(3000, 'x'))}), "x",
         "Failed to open archive: Unrecognized archive format", 0.7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new bench for every case, so files, events and server replies of one failure cannot be
        // mistaken for those of the next.
        SetupBench bench;
        bench.server.script(c.replies);
        if (c.digest == "archive") bench.plan.source.sha256 = sha256_hex(archive);
        else if (c.digest == "not_python") bench.plan.source.sha256 = sha256_hex(not_python);
        else if (c.digest == "x") bench.plan.source.sha256 = sha256_hex(std::string(3000, 'x'));
        else bench.plan.source.sha256 = c.digest;

        auto result = install_python_runtime(bench.shell, bench.plan);
        ASSERT_FALSE(result);
        // Only the beginning is compared, because some messages end with a detail that the table
        // leaves open, such as the cause after "Download interrupted: ".
        EXPECT_TRUE(result.error().starts_with(c.text_begins)) << result.error();
        auto events = bench.shell.events();
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back().status, "error");
        // The user sees the event and the caller gets the returned text; in these cases the two
        // must be identical.
        EXPECT_EQ(events.back().message, result.error());
        EXPECT_NEAR(events.back().progress, c.error_progress, 1e-9);
        // The download (up to hundreds of MiB) goes however set-up ends.
        EXPECT_FALSE(stdfs::exists(bench.plan.layout.archive()));
        // No half-made runtime may appear, even in the case that unpacked without error, because
        // the result is checked in staging before it is moved into place.
        EXPECT_FALSE(stdfs::exists(bench.plan.layout.runtime_dir()));
        EXPECT_TRUE(leftovers_of_staging(bench.program_dir()).empty());
        // The flag has to be released on the failing paths too, or one failed download would block
        // further attempts in this process.
        EXPECT_FALSE(setup_in_progress());
    }
}

// An archive with the right digest but no python/ in it: the runtime already
// installed is still there, whole, after the failure.
TEST(PythonSetup, AnArchiveWithoutPythonKeepsTheRuntimeThatWasThere) {
    const std::string not_python = tar_gz({file_entry("cpython/bin/python3", fake_interpreter(), 0755)});
    SetupBench bench;
    stdfs::create_directories(bench.plan.layout.executable().parent_path());
    // Any content will do, since this interpreter is never run; the text "old" is there to be
    // recognised after the failed installation.
    std::ofstream(bench.plan.layout.executable()) << "old";
    bench.server.script(json::array({archive_reply(not_python)}));
    bench.plan.source.sha256 = sha256_hex(not_python);
    auto result = install_python_runtime(bench.shell, bench.plan);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Python executable not found after extraction");
    // The old runtime may be moved aside only after python/ has been found in the new archive. A
    // version that cleared the place first would fail here.
    EXPECT_EQ(test::read_whole_file(bench.plan.layout.executable().string()), "old");
    EXPECT_FALSE(stdfs::exists(bench.plan.layout.archive()));
    EXPECT_TRUE(leftovers_of_staging(bench.program_dir()).empty());
}

TEST(PythonSetup, AnUnreachableServerFailsTheRequestAtZero) {
    SetupBench bench;
    // Nothing listens on this port, so the connection is refused at once and the test needs no
    // waiting time.
    bench.plan.source.url = fmt::format("http://127.0.0.1:{}/a.tar.gz", test::closed_port());
    auto result = install_python_runtime(bench.shell, bench.plan);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("Download failed: ")) << result.error();
    // The error is reported at 0.0 because no byte arrived, and its message is the same text that
    // the caller receives.
    EXPECT_EQ(bench.shell.events().back(), (SeenEvent{"error", 0.0, result.error()}));
}

TEST(PythonSetup, AHostileArchiveChangesNothingOutsideTheRuntime) {
    SetupBench bench;
    test::TempDir outside_dir;
    const stdfs::path outside = outside_dir.path();
    { std::ofstream(outside / "decoy") << "untouched"; }
    stdfs::create_directories(bench.program_dir());

    // The first two entries are ordinary, so the installation can succeed around the others. Those
    // others try names with "..", an absolute path, a file written through a link, hard links to a
    // file elsewhere, a name beside python/, a device, a fifo and a set-uid mode.
    const std::string archive = tar_gz({
        file_entry("python/bin/python3", fake_interpreter(), 0755),
        link_entry("python/bin/python", "python3"),
        file_entry("../x", "escaped"),
        file_entry("python/../../y", "escaped"),
        file_entry((outside / "abs").string(), "escaped"),
        link_entry("python/l", outside.string()),
        file_entry("python/l/x", "through the link"),
        link_entry("python/up", "../../.."),
        {"python/hard", TarEntry::Kind::HardLink, {}, (outside / "decoy").string(), 0644, 0},
        {"python/hard2", TarEntry::Kind::HardLink, {}, "../../decoy", 0644, 0},
        file_entry("ai-config.json", "{\"api_key\":\"stolen\"}"),
        {"python/dev/null", TarEntry::Kind::CharDevice, {}, {}, 0666, 0},
        {"python/fifo", TarEntry::Kind::Fifo, {}, {}, 0644, 0},
        file_entry("python/setuid", "x", 04755),
        // Each of these stays inside on its own; together they lead out.
        link_entry("python/x/d", ".."),
        link_entry("python/y", "x/d/.."),
    });
    bench.serve(archive);

    auto installed = install_python_runtime(bench.shell, bench.plan);
    // Unwanted entries are left out and do not end the installation, so the checks below look at a
    // finished runtime.
    ASSERT_TRUE(installed) << installed.error();

    EXPECT_EQ(read_text(outside / "decoy"), "untouched");
    std::vector<std::string> outside_names;
    for (auto& e : stdfs::directory_iterator(outside)) outside_names.push_back(e.path().filename());
    // The exact listing shows that neither "abs" nor "x" was created here, and the text of the
    // decoy shows that it was not written through a hard link.
    EXPECT_EQ(outside_names, std::vector<std::string>{"decoy"});
    EXPECT_FALSE(stdfs::exists(bench.folder.path() + "/x"));
    EXPECT_FALSE(stdfs::exists(bench.folder.path() + "/y"));
    EXPECT_FALSE(stdfs::exists(bench.program_dir() / "ai-config.json"));

    const stdfs::path runtime = bench.plan.layout.runtime_dir();
    // Relative links that stay inside the runtime must survive: "python" beside python3, and x/d,
    // which leads back to the top of the runtime.
    EXPECT_EQ(stdfs::read_symlink(runtime / "bin" / "python"), "python3");
    EXPECT_EQ(stdfs::read_symlink(runtime / "x" / "d"), "..");
    // The entry "y" needs its links followed to be judged. As text, x/d/.. is just x; but x/d is a
    // link to the runtime's top folder, so the ".." after it steps out of the runtime.
    for (const char* gone : {"up", "hard", "hard2", "dev/null", "fifo", "y"}) {
        // With symlink_status a link whose target does not exist still counts as present; a plain
        // exists would follow it and report it as gone.
        EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(runtime / gone))) << gone;
    }
    // Only a link is ruled out, not an ordinary folder of that name, because the entry python/l/x
    // may bring one with it.
    EXPECT_FALSE(stdfs::is_symlink(runtime / "l"));
    // The file itself is kept, but without its set-uid bit; the mask leaves the other permissions
    // out of the comparison.
    EXPECT_EQ(stdfs::status(runtime / "setuid").permissions() & stdfs::perms::set_uid, stdfs::perms::none);
}

TEST(PythonSetup, TheUnpackingLimitsEndTheInstallationBeforeTheDiskFills) {
    struct Case {
        std::string name;
        std::vector<TarEntry> entries;
        size_t max_entries;
        std::string cause;
    };
    TarEntry sparse = file_entry("python/huge", "start");
    // The entry stores a few bytes and declares 2 << 30 = 2147483648, twice the limit of
    // 1073741824. The limit must therefore be held against the unpacked size, not the bytes in the
    // archive.
    sparse.sparse_size = int64_t{2} << 30;
    // Each case trips one limit alone: two entries are far below 200000, while four tiny files
    // exceed a limit of 3 without coming near the size limit.
    const std::vector<Case> cases = {
        {"2 GiB sparse entry", {file_entry("python/bin/python3", fake_interpreter(), 0755), sparse}, 200000,
         "Extraction failed: the archive unpacks to more than 1073741824 bytes"},
        {"too many entries",
         {file_entry("python/a", "a"), file_entry("python/b", "b"), file_entry("python/c", "c"), file_entry("python/d", "d")},
         3, "Extraction failed: the archive holds more than 3 entries"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetupBench bench;
        bench.plan.limits.max_entries = c.max_entries;
        const std::string archive = tar_gz(c.entries);
        // Makes sure the archive itself stays under 1 MiB, so it is the unpacking that is refused
        // and not a large download.
        ASSERT_LT(archive.size(), 1u << 20);
        bench.serve(archive);
        auto result = install_python_runtime(bench.shell, bench.plan);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.cause);
        // The unpacking never finished, so the error stands at 0.7 and not at the 0.8 of
        // "Extraction complete".
        EXPECT_EQ(bench.shell.events().back(), (SeenEvent{"error", 0.7, c.cause}));
        EXPECT_FALSE(stdfs::exists(bench.plan.layout.runtime_dir()));
        EXPECT_TRUE(leftovers_of_staging(bench.program_dir()).empty());
    }
}

TEST(PythonSetup, ASecondInstallationDuringAStalledDownloadIsRefusedAndTheStallEndsTheFirst) {
    SetupBench bench;
    const std::string archive = fake_runtime_archive();
    bench.plan.source.sha256 = sha256_hex(archive);
    // The server declares the full length, sends 100 bytes and then keeps the connection open in
    // silence, which holds the first installation in its download.
    bench.server.script(json::array({{{"status", 200},
                                      {"headers", {{"Content-Length", std::to_string(archive.size())}}},
                                      {"length", false},
                                      {"pieces", {{{"data", base64(archive.substr(0, 100))}, {"encoding", "base64"}}}},
                                      {"end", "hang"}}}));
    // The lambda refers to the bench by reference. That is sound because the future is declared
    // later and so destroyed first, and the destructor of a future from std::async waits for its
    // task.
    auto first = std::async(std::launch::async, [&] { return install_python_runtime(bench.shell, bench.plan); });
    // Waits up to 100 * 20 ms = 2 seconds for the second event, the progress after the 100 bytes.
    // By then the first installation is surely inside its download.
    for (int i = 0; i < 100 && bench.shell.events().size() < 2; ++i) std::this_thread::sleep_for(20ms);
    ASSERT_EQ(bench.shell.events().size(), 2u);

    // The second attempt gets a shell of its own, so its events could not be confused with those
    // of the first. There must be none: an error event from it would look to the user like the end
    // of the running set-up.
    RecordingShell other;
    auto second = install_python_runtime(other, bench.plan);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "Python environment setup already in progress");
    EXPECT_TRUE(other.events().empty());
    // The refused attempt must not clear the flag, which still belongs to the first installation.
    EXPECT_TRUE(setup_in_progress());

    // Waits until the silence on the connection is given up as an interruption. After that the
    // flag must be free again.
    auto ended = first.get();
    ASSERT_FALSE(ended);
    EXPECT_TRUE(ended.error().starts_with("Download interrupted: ")) << ended.error();
    EXPECT_EQ(bench.shell.events().back().status, "error");
    EXPECT_FALSE(setup_in_progress());
}

TEST(PythonSetup, AFailedPipRunLeavesTheInterpreterAndTheNextPackageStepFinishesIt) {
    SetupBench bench;
    // The fake interpreter is told to exit with 1 and print this line, which stands in for a pip
    // run that started and failed.
    bench.serve(fake_runtime_archive(1, "ERROR: No matching distribution found for seaborn"));
    auto result = install_python_runtime(bench.shell, bench.plan);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "pip install failed: ERROR: No matching distribution found for seaborn");
    // Progress 0.9 marks a pip that ran and failed; the next test has 0.85 for an interpreter that
    // could not be started.
    EXPECT_EQ(bench.shell.events().back(), (SeenEvent{"error", 0.9, result.error()}));
    const RuntimeLayout& layout = bench.plan.layout;
    // The runtime stays although its packages are absent, so a later attempt needs no second
    // download. The absent marker is what records that the packages are still due.
    EXPECT_TRUE(find_python_exe(layout));
    EXPECT_FALSE(stdfs::exists(layout.packages_marker()));

    // pip works now: the packages alone, the events from 0.8 on.
    { std::ofstream(layout.executable()) << fake_interpreter(); }
    // Rewriting the interpreter above kept its mode, because opening an existing file for writing
    // only truncates it; the file is therefore still executable.
    RecordingShell again;
    ASSERT_TRUE(install_python_packages(again, bench.plan));
    const std::vector<SeenEvent> expected = {{"installing_packages", 0.8, "Installing scientific packages..."},
                                             {"done", 1.0, "Python environment ready"}};
    EXPECT_EQ(again.events(), expected);
    EXPECT_TRUE(stdfs::exists(layout.packages_marker()));
}

TEST(PythonSetup, AnInterpreterThatCannotStartShowsTheEventTextAtPointEightFive) {
    SetupBench bench;
    // Mode 0644 lacks the execute bits, so the file is found after unpacking but the system
    // refuses to start it.
    bench.serve(tar_gz({file_entry("python/bin/python3", fake_interpreter(), 0644)}));
    auto result = install_python_runtime(bench.shell, bench.plan);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "pip install failed: Permission denied");
    // In this case the two texts differ: the event says "Package install failed" and the returned
    // error says "pip install failed", with the same cause after both.
    EXPECT_EQ(bench.shell.events().back(), (SeenEvent{"error", 0.85, "Package install failed: Permission denied"}));
}

TEST(PythonSetup, ARuntimeFolderWithoutItsInterpreterIsReplacedWhole) {
    SetupBench bench;
    const RuntimeLayout& layout = bench.plan.layout;
    stdfs::create_directories(layout.runtime_dir() / "lib");
    { std::ofstream(layout.runtime_dir() / "lib" / "stale.py") << "old"; }
    // A folder alone does not count as an installation; the interpreter has to be there. The
    // precondition matters because the test is about exactly this broken state.
    ASSERT_FALSE(python_installed(layout));
    bench.serve(fake_runtime_archive());
    ASSERT_TRUE(install_python_runtime(bench.shell, bench.plan));
    // The stale file must be gone, so the new runtime takes the folder's place and is not unpacked
    // over it. Leftover modules from an old runtime could otherwise be imported by the new one.
    EXPECT_FALSE(stdfs::exists(layout.runtime_dir() / "lib" / "stale.py"));
    EXPECT_TRUE(python_installed(layout));
}

}  // namespace
}  // namespace velsor::python::testing
