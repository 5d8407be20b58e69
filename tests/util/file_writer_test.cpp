/*
 * Tests writing files so that a reader finds either the old content or the complete new one.
 * Replacing goes through a temporary file in the target's folder, which takes the target's name
 * only after the whole content was written. A separate call creates new files and refuses a name
 * already taken. The last tests cover clean-up: which names count as temporaries, and how age and
 * a lock decide whether one may be removed. Most tests end by comparing the folder's full list of
 * names, which would show a temporary left behind.
 */
#include "support/file_size_limit.hpp"
#include "util/file_writer.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace velsor;
using Kind = FileWriteError::Kind;

namespace {

// A temporary folder that lives as long as the object and is removed with all its content at the
// end of the test.
class Folder {
public:
    Folder() {
        // mkdtemp replaces the X characters in place, so it needs a writable string of its own.
        std::string pattern = (std::filesystem::temp_directory_path() / "velsor-writer-XXXXXX").native();
        m_path = ::mkdtemp(pattern.data());
    }
    ~Folder() {
        // The overload with an error code is used so that a failed removal does not throw out of
        // the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    std::filesystem::path operator/(const char* name) const { return m_path / name; }
    const std::filesystem::path& path() const { return m_path; }
    // Names in the folder, so a test can see that no temporary file stayed.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& entry : std::filesystem::directory_iterator(m_path)) out.push_back(entry.path().filename());
        // The directory iterator gives no fixed order, so the names are sorted before a test
        // compares them.
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    std::filesystem::path m_path;
};

// The mode is set after the write because the mode of a newly created file is cut by the umask. It
// also lets a test make a file read-only once its content is in.
void put(const std::filesystem::path& path, const std::string& bytes, mode_t mode = 0644) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    ::chmod(path.c_str(), mode);
}

std::string content(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// lstat looks at a link itself and not at its target. The mask 07777 keeps the set-user-id,
// set-group-id and sticky bits, which the 04755 case needs.
mode_t mode_of(const std::filesystem::path& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode & 07777;
}

// Runs `body` in a child as an ordinary user (root's permissions are never
// checked); the child's exit code is what `body` returns.
int as_ordinary_user(const std::function<int()>& body) {
    constexpr uid_t nobody = 65534;
    pid_t child = ::fork();
    // The child leaves through _exit, so it does not run the parent's exit handlers or the
    // destructors of the test, which would delete the folder while the parent still uses it.
    if (child == 0) {
        // The group has to change first, because after setuid the process may no longer change it.
        // Exit code 100 means the change of user failed.
        if (::getuid() == 0 && (::setgid(nobody) != 0 || ::setuid(nobody) != 0)) ::_exit(100);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // 101 stands for a child that did not exit normally, for example one ended by a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 101;
}

TEST(FileWriter, NewFilesTakeTheGivenModeLessTheUmaskAndReplacedOnesKeepTheirBits) {
    Folder dir;
    // A fixed umask makes the modes predictable: 0666 without 022 is 0644. The old mask is put
    // back after the loop because it applies to the whole process.
    const mode_t mask = ::umask(022);
    struct Case {
        const char* name;
        mode_t existing;  // 0: no file there yet
        mode_t new_file_mode;
        mode_t expected;
    };
    const Case cases[] = {
        {"plain.json", 0, 0666, 0644},
        {"secret.json", 0, 0600, 0600},
        {"program", 0, 0755, 0755},
        {"kept.md", 0640, 0600, 0640},     // the old bits win over the new-file mode
        {"shared.md", 0664, 0600, 0664},   // and are not cut by the umask either
        {"tool.sh", 04755, 0666, 04755},   // nor are the special bits dropped
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An existing mode of 0 means that no file is made beforehand, so the write has to create
        // it.
        if (c.existing) put(dir / c.name, "old", c.existing);
        ASSERT_TRUE(write_file_atomically(dir / c.name, "new", {.new_file_mode = c.new_file_mode}));
        EXPECT_EQ(content(dir / c.name), "new");
        EXPECT_EQ(mode_of(dir / c.name), c.expected);
    }
    ::umask(mask);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"kept.md", "plain.json", "program", "secret.json", "shared.md",
                                                     "tool.sh"}));
}

TEST(FileWriter, RefusesWhatIsNotARegularFileAndLeavesItAsItWas) {
    Folder dir;
    put(dir / "real.md", "target");
    std::filesystem::create_symlink(dir / "real.md", dir / "link.md");
    std::filesystem::create_symlink(dir / "nowhere.md", dir / "dangling.md");
    std::filesystem::create_directory(dir / "folder");
    // Opening a pipe for writing normally blocks until a reader comes, so the refusal has to
    // happen without such an open or the test would hang.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    struct Case {
        const char* name;
        Kind kind;
        const char* text;
    };
    // The numbers in the texts are Linux error numbers: 40 is ELOOP, 21 is EISDIR and 22 is
    // EINVAL.
    const Case cases[] = {
        {"link.md", Kind::IsLink, "Too many levels of symbolic links (os error 40)"},
        {"dangling.md", Kind::IsLink, "Too many levels of symbolic links (os error 40)"},
        {"folder", Kind::IsFolder, "Is a directory (os error 21)"},
        {"pipe", Kind::NotRegularFile, "Invalid argument (os error 22)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto written = write_file_atomically(dir / c.name, "new");
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().kind, c.kind);
        EXPECT_EQ(written.error().text(), c.text);
    }
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.md"));
    EXPECT_EQ(content(dir / "real.md"), "target");
    // exists follows the link, so this asks about the target, which must not have been created.
    EXPECT_FALSE(std::filesystem::exists(dir / "nowhere.md")) << "a dangling link was written through";
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"dangling.md", "folder", "link.md", "pipe", "real.md"}));
}

TEST(FileWriter, AReadOnlyFileInAWritableFolderIsRefusedAndKept) {
    // The folder is opened to everyone, so a rename over doc.md would be allowed. Only a look at
    // the file's own mode can refuse the write.
    Folder dir;
    ::chmod(dir.path().c_str(), 0777);
    put(dir / "doc.md", "read only", 0444);
    // The file is given to the user the child becomes, so the refusal comes from mode 0444 and not
    // from a foreign owner.
    if (::getuid() == 0) ASSERT_EQ(::chown((dir / "doc.md").c_str(), 65534, 65534), 0);
    // A failed expectation in the child would not reach the parent's test result, so the outcome
    // travels as the exit code: 0 for the expected refusal, 1 for anything else.
    int code = as_ordinary_user([&] {
        auto written = write_file_atomically(dir / "doc.md", "replaced");
        return !written && written.error().kind == Kind::NotWritable && written.error().error_number == EACCES ? 0 : 1;
    });
    ASSERT_NE(code, 100) << "cannot become an ordinary user";
    EXPECT_EQ(code, 0) << "a read-only file was replaced, or refused for another reason";
    EXPECT_EQ(content(dir / "doc.md"), "read only");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"doc.md"});
}

TEST(FileWriter, AFailedWriteKeepsTheOldFileAndLeavesNoTemporaryFile) {
    Folder dir;
    put(dir / "doc.md", "precious", 0640);
    // The results are declared outside the block so that they can be checked after the size limit
    // has gone out of scope.
    FileWriteResult replaced, created;
    {
        test::FileSizeLimit limit(4);
        replaced = write_file_atomically(dir / "doc.md", "a replacement longer than four bytes");
        created = write_file_atomically(dir / "new.md", "also longer than four bytes");
    }
    for (const auto& written : {replaced, created}) {
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().kind, Kind::Failed);
        // Error 27 is EFBIG. Both the replacement and the new file fail with it, and neither
        // leaves anything in the folder.
        EXPECT_EQ(written.error().text(), "File too large (os error 27)");
    }
    EXPECT_EQ(content(dir / "doc.md"), "precious");
    EXPECT_EQ(mode_of(dir / "doc.md"), 0640u);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"doc.md"});
}

TEST(FileWriter, ContentFilledInPiecesReplacesTheFileOnlyWhenTheFillSucceeds) {
    Folder dir;
    put(dir / "program", "old program", 0751);
    // The fill can read back what it wrote (a download is verified in place).
    std::string read_back;
    // The fill gets the descriptor of the temporary file and returns 0 or an error number. Any
    // other value than 0 abandons the write and comes back as error_number.
    auto filled = fill_file_atomically(dir / "program", [&](int fd) {
        for (const char* piece : {"new ", "pro", "gram"})
            if (int error = write_all(fd, piece)) return error;
        // The text has eleven bytes and twelve are asked for, so one byte too many would show.
        // pread does not move the write position, and its -1 on failure is raised to 0 before the
        // resize.
        read_back.assign(12, '\0');
        read_back.resize(static_cast<size_t>(std::max<ssize_t>(0, ::pread(fd, read_back.data(), 12, 0))));
        return 0;
    });
    ASSERT_TRUE(filled) << filled.error().text();
    EXPECT_EQ(read_back, "new program");
    EXPECT_EQ(content(dir / "program"), "new program");
    EXPECT_EQ(mode_of(dir / "program"), 0751u);

    // The temporary file already has content when the fill gives up. The target must still hold
    // the previous program, and the partial copy must be gone.
    auto refused = fill_file_atomically(dir / "program", [](int fd) {
        (void)write_all(fd, "half of a download");
        return ECANCELED;
    });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().error_number, ECANCELED);
    EXPECT_EQ(content(dir / "program"), "new program");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"program"});
}

TEST(FileWriter, AMissingFolderIsAFailureNotACreatedPath) {
    Folder dir;
    // The writer does not create parent folders, so the error is ENOENT and the folder stays
    // empty.
    auto written = write_file_atomically(dir / "missing/doc.md", "x");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().kind, Kind::Failed);
    EXPECT_EQ(written.error().error_number, ENOENT);
    EXPECT_TRUE(dir.names().empty());
}

TEST(FileWriter, NewFilesAreNeverWrittenOverOrThroughALinkAndAFailureLeavesNothing) {
    Folder dir;
    ASSERT_TRUE(write_new_file(dir / "cache.txt", "first", 0600));
    EXPECT_EQ(mode_of(dir / "cache.txt"), 0600u);

    std::filesystem::create_symlink(dir / "elsewhere.txt", dir / "link.txt");
    // A link counts as a taken name even when its target does not exist, so nothing is created at
    // elsewhere.txt.
    for (const char* taken : {"cache.txt", "link.txt"}) {
        auto written = write_new_file(dir / taken, "second", 0600);
        ASSERT_FALSE(written) << taken;
        EXPECT_EQ(written.error().error_number, EEXIST) << taken;
    }
    EXPECT_EQ(content(dir / "cache.txt"), "first");
    EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere.txt"));

    FileWriteResult cut;
    {
        test::FileSizeLimit limit(4);
        cut = write_new_file(dir / "big.txt", "longer than four bytes", 0600);
    }
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().text(), "File too large (os error 27)");
    // big.txt is missing here: the part written before the limit was removed again, which leaves
    // the name free for another attempt.
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"cache.txt", "link.txt"}));
}

TEST(FileWriter, TemporaryNamesAreRecognisedExactly) {
    // The accepted form is a dot, a name of at least one character, a dot, sixteen lower-case hex
    // digits and ".tmp", with nothing after it. Since matching files may be deleted, a looser rule
    // could take a user's own file.
    const std::pair<const char*, bool> cases[] = {
        {".doc.md.0123456789abcdef.tmp", true},
        {"..0123456789abcdef.tmp", false},          // no name before the digits
        {".doc.md.0123456789ABCDEF.tmp", false},    // the writer makes lower-case digits only
        {".doc.md.0123456789abcde.tmp", false},     // fifteen digits
        {".doc.md-0123456789abcdef.tmp", false},
        {"doc.md.0123456789abcdef.tmp", false},     // no leading dot
        {".doc.md.0123456789abcdef.tmp~", false},
        {"notes.tmp", false},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(is_temporary_name(name), expected) << name;
}

// What a killed save left beside a document goes the next time the program
// comes to that folder, not 120 s later; a save under way keeps its file.
TEST(FileWriter, TemporariesNoWriteHoldsAreRemovedAndOnesBeingWrittenStay) {
    Folder dir;
    // Writes the file first and then sets its times back, because the write itself would make it
    // new again.
    auto aged = [&](const char* name, int seconds) {
        put(dir / name, "a whole copy of the text");
        const timespec times[2] = {{::time(nullptr) - seconds, 0}, {::time(nullptr) - seconds, 0}};
        ::utimensat(AT_FDCWD, (dir / name).c_str(), times, AT_SYMLINK_NOFOLLOW);
    };
    aged(".killed.md.00000000000000a1.tmp", 5);     // its writer was killed: no one holds it
    aged(".writing.md.00000000000000a2.tmp", 5);    // a save under way holds it (below)
    aged(".new.md.00000000000000a3.tmp", 0);        // made this moment, not locked yet
    aged(".old.md.00000000000000a4.tmp", 200);      // stale, whoever holds it
    aged("notes.md", 500);                          // no temporary name
    aged(".notes.md.tmp", 500);
    std::filesystem::create_directory(dir / ".folder.md.00000000000000a5.tmp");
    std::filesystem::create_symlink(dir / "notes.md", dir / ".link.md.00000000000000a6.tmp");
    const int held = ::open((dir / ".writing.md.00000000000000a2.tmp").c_str(), O_RDONLY | O_CLOEXEC);
    // A flock belongs to the open file description and not to the process, so this lock also
    // conflicts with a second open made by the cleaner in the same process.
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    const int also_held = ::open((dir / ".old.md.00000000000000a4.tmp").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(also_held, LOCK_EX | LOCK_NB), 0);

    remove_stale_temporaries(dir.path());
    // Only the killed save and the 200-second-old file are gone, the latter although it is locked.
    // The folder and the link stay in spite of their matching names, because they are not regular
    // files.
    EXPECT_EQ(dir.names(), (std::vector<std::string>{".folder.md.00000000000000a5.tmp", ".link.md.00000000000000a6.tmp",
                                                     ".new.md.00000000000000a3.tmp", ".notes.md.tmp",
                                                     ".writing.md.00000000000000a2.tmp", "notes.md"}));
    ::close(held);
    ::close(also_held);
    // Closing the descriptor released the lock, so the age of five seconds that did not suffice
    // before is now enough for removal.
    aged(".writing.md.00000000000000a2.tmp", 5);
    remove_stale_temporaries(dir.path());
    EXPECT_FALSE(std::filesystem::exists(dir / ".writing.md.00000000000000a2.tmp")) << "its writer let it go without a name";

    // The writer's own file is held while it is written: a cleaner at that
    // moment leaves it, and the save succeeds.
    put(dir / "doc.md", "old");
    auto written = fill_file_atomically(dir / "doc.md", [&](int fd) {
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            if (!is_temporary_name(entry.path().filename().native())) continue;
            // The temporary file is set back five seconds so that its newness cannot protect it.
            // Only the lock held by the writer can keep it through the clean-up below.
            const timespec times[2] = {{::time(nullptr) - 5, 0}, {::time(nullptr) - 5, 0}};
            ::utimensat(AT_FDCWD, entry.path().c_str(), times, AT_SYMLINK_NOFOLLOW);
        }
        remove_stale_temporaries(dir.path());
        // The content is written after the clean-up. Had the cleaner removed the temporary name,
        // the writer could not move the file into place and the save would fail.
        return write_all(fd, "new");
    });
    ASSERT_TRUE(written) << written.error().text();
    std::ifstream in(dir / "doc.md");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new");
}

}  // namespace
