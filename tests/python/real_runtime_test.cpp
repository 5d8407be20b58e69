// A real installation: Debian's python3.11 packed in the standalone archive's
// layout, served from loopback, unpacked, and given its packages by the real
// pip (offline, from tiny wheels this test makes).

#include "python_fixture.hpp"

#include "support/scoped_env.hpp"
#include "util/http/http_client.hpp"
#include "util/process.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <thread>

namespace velsor::python::testing {
namespace {

namespace stdfs = std::filesystem;

// A file that cannot be opened reads as empty, without an error.
std::string read_bytes(const stdfs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// python/bin/python3.11, python/bin/python3 → python3.11, the standard library
// without what ties it to the system (the marker that stops pip, the link into
// /etc, the build folder with links out), and pip in the copy's own purelib.
std::string debian_python_archive() {
    // The link's target is relative, so it leads to the copy beside it wherever the archive is
    // unpacked. The interpreter names its mode because file_entry otherwise gives 0644, which
    // could not be executed.
    std::vector<TarEntry> entries = {file_entry("python/bin/python3.11", read_bytes("/usr/bin/python3.11"), 0755),
                                     link_entry("python/bin/python3", "python3.11")};
    const stdfs::path lib = "/usr/lib/python3.11";
    for (auto it = stdfs::recursive_directory_iterator(lib); it != stdfs::recursive_directory_iterator(); ++it) {
        const std::string name = it->path().filename();
        const stdfs::path relative = stdfs::relative(it->path(), lib);
        if (name == "__pycache__" || name == "test" || name.starts_with("config-3.11") || name == "idlelib" ||
            name == "EXTERNALLY-MANAGED" || name == "sitecustomize.py") {
            // Skipping the entry alone would still walk into the folder and pack its files. Links
            // need no such stop, as the iterator does not descend into them by default.
            if (it->is_directory() && !it->is_symlink()) it.disable_recursion_pending();
            continue;
        }
        const std::string inside = "python/lib/python3.11/" + relative.string();
        // Links have to be tested first: is_regular_file follows them, so a link to a file would
        // be packed as a second copy of its content. Folders get no entry and exist only as parts
        // of the paths.
        if (it->is_symlink()) entries.push_back(link_entry(inside, stdfs::read_symlink(it->path())));
        else if (it->is_regular_file()) entries.push_back(file_entry(inside, read_bytes(it->path())));
    }
    const std::string purelib = "python/local/lib/python3.11/dist-packages/";
    archive* wheel = archive_read_new();
    archive_read_support_format_zip(wheel);
    const std::string pip_wheel = "/usr/share/python-wheels/pip-23.0.1-py3-none-any.whl";
    // EXPECT and not ASSERT, since a fatal assertion returns without a value and this function
    // returns a string. After a failed open the header loop ends at once and the archive is packed
    // without pip.
    EXPECT_EQ(archive_read_open_filename(wheel, pip_wheel.c_str(), 1 << 16), ARCHIVE_OK);
    archive_entry* entry;
    // The entry belongs to the reader and is reused for the next header, so path and bytes are
    // copied out within each turn.
    while (archive_read_next_header(wheel, &entry) == ARCHIVE_OK) {
        if (archive_entry_filetype(entry) != AE_IFREG) continue;
        std::string data(static_cast<size_t>(archive_entry_size(entry)), '\0');
        archive_read_data(wheel, data.data(), data.size());
        entries.push_back(file_entry(purelib + archive_entry_pathname(entry), data));
    }
    archive_read_free(wheel);
    return tar_gz(entries);
}

la_ssize_t append(archive*, void* user, const void* buffer, size_t length) {
    static_cast<std::string*>(user)->append(static_cast<const char*>(buffer), length);
    return static_cast<la_ssize_t>(length);
}

// The smallest wheel pip installs: one module and its dist-info.
void write_wheel(const stdfs::path& folder, const std::string& project) {
    // Python's imports are case-sensitive, so the module is lowercase whatever the project's
    // spelling, while the dist-info folder and the wheel's file name keep it: a project "Abc"
    // gives abc/__init__.py beside Abc-1.0.dist-info.
    std::string module = project;
    std::transform(module.begin(), module.end(), module.begin(), ::tolower);
    const std::string info = project + "-1.0.dist-info/";
    // Name and version have to agree between the file name, the dist-info folder and METADATA.
    // RECORD names all four files, itself included, with hash and size left empty.
    const std::vector<std::pair<std::string, std::string>> files = {
        {module + "/__init__.py", "installed = True\n"},
        {info + "METADATA", "Metadata-Version: 2.1\nName: " + project + "\nVersion: 1.0\n"},
        {info + "WHEEL", "Wheel-Version: 1.0\nGenerator: velsor-test\nRoot-Is-Purelib: true\nTag: py3-none-any\n"},
        {info + "RECORD", module + "/__init__.py,,\n" + info + "METADATA,,\n" + info + "WHEEL,,\n" + info + "RECORD,,\n"},
    };
    std::string zip;
    archive* writer = archive_write_new();
    archive_write_set_format_zip(writer);
    archive_write_open(writer, &zip, nullptr, append, nullptr);
    for (const auto& [name, data] : files) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, name.c_str());
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_size(e, static_cast<la_int64_t>(data.size()));
        archive_write_header(writer, e);
        archive_write_data(writer, data.data(), data.size());
        archive_entry_free(e);
    }
    archive_write_close(writer);
    archive_write_free(writer);
    std::ofstream(folder / (project + "-1.0-py3-none-any.whl"), std::ios::binary) << zip;
}

// Debian's python3 serving a folder on loopback: the archive is too large to
// script into the chat fake.
struct FolderServer {
    // folder and port come before process because its arguments use them; the process is then also
    // destroyed first, while its folder still exists.
    test::TempDir folder;
    int port = test::closed_port();
    test::ChildProcess process{"/usr/bin/python3",
                               {"-m", "http.server", "--bind", "127.0.0.1", std::to_string(port), "--directory", folder.path()},
                               {}};

    std::string url(const std::string& path) const { return fmt::format("http://127.0.0.1:{}/{}", port, path); }
    bool wait_ready() {
        // The child needs time to start and bind the port. 100 tries with 50 ms between them allow
        // about 5 seconds plus the time of the probes.
        for (int i = 0; i < 100; ++i) {
            http::Request probe;
            probe.url = url("");
            if (http::fetch(probe)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
};

TEST(RealRuntime, DebiansPythonInstallsItsPackagesThroughTheRealPipAndAMissingWheelIsReported) {
    const std::string archive = debian_python_archive();
    test::TempDir wheels;
    // seaborn alone gets no wheel, so the first install gets as far as pip and fails on that one
    // package.
    for (auto package : kPackages) {
        if (package != "seaborn") write_wheel(wheels.path(), std::string(package));
    }
    // pip reads its options from PIP_ variables too; these stand for --no-index, --find-links and
    // --disable-pip-version-check, so packages can come only from the wheels folder.
    test::ScopedEnv env({{"PIP_NO_INDEX", "1"},
                         {"PIP_FIND_LINKS", wheels.path()},
                         {"PIP_DISABLE_PIP_VERSION_CHECK", "1"},
                         {"PYTHONPATH", "/nowhere"}});

    FolderServer server;
    std::ofstream(stdfs::path(server.folder.path()) / "runtime.tar.gz", std::ios::binary) << archive;
    ASSERT_TRUE(server.wait_ready());
    SetupBench bench;
    bench.plan.source = {server.url("runtime.tar.gz"), sha256_hex(archive)};
    auto first = install_python_runtime(bench.shell, bench.plan);
    ASSERT_FALSE(first);
    EXPECT_TRUE(first.error().starts_with("pip install failed: ")) << first.error();
    EXPECT_NE(first.error().find("seaborn"), std::string::npos) << first.error();
    EXPECT_EQ(bench.shell.events().back(), (SeenEvent{"error", 0.9, first.error()}));

    write_wheel(wheels.path(), "seaborn");
    RecordingShell again;
    // The runtime unpacked by the first attempt is still in place, so only the packages step is
    // repeated. A new shell keeps the earlier error out of the events.
    auto second = install_python_packages(again, bench.plan);
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(again.events().back(), (SeenEvent{"done", 1.0, "Python environment ready"}));

    // `installed` is the one line write_wheel puts into a module, so printing it shows that
    // seaborn came from the wheel made here.
    process::Command check{.program = second->string(),
                           .args = {"-c", "import numpy, seaborn, pillow; print(seaborn.installed)"},
                           .env_remove = {"PYTHONPATH"}};
    auto ran = process::run(check, std::chrono::seconds(30));
    ASSERT_TRUE(ran);
    EXPECT_EQ(ran->stdout_bytes, "True\n") << ran->stderr_bytes;
}

}  // namespace
}  // namespace velsor::python::testing
