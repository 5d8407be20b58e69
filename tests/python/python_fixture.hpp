#pragma once
// What the Python runtime's tests share: archives made on the spot, a shell
// that keeps every event, a runtime layout in a fresh folder, and replies of
// the loopback server that serve an archive.

#include "python/runtime_setup.hpp"
#include "support/chat_fake.hpp"
#include "support/fake_shell.hpp"
#include "util/digest.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace velsor::python::testing {

using nlohmann::json;

struct TarEntry {
    enum class Kind { File, Folder, Link, HardLink, CharDevice, Fifo };
    std::string path;
    Kind kind = Kind::File;
    std::string data;        // File
    std::string target;      // Link, HardLink
    int mode = 0644;
    int64_t sparse_size = 0; // File: declared size with `data` at its start and a hole after
};

TarEntry file_entry(std::string path, std::string data, int mode = 0644);
TarEntry link_entry(std::string path, std::string target);

// A gzip-compressed tar archive of the entries, in order.
std::string tar_gz(const std::vector<TarEntry>& entries);

// A stand-in for the runtime's interpreter: a shell script that writes its
// arguments (and PYTHONHOME) beside itself and ends with `exit_code`, after
// writing `stderr_text` to standard error.
std::string fake_interpreter(int exit_code = 0, const std::string& stderr_text = "");

// python/bin/python3 as the fake interpreter, python/lib/readme.txt.
std::string fake_runtime_archive(int exit_code = 0, const std::string& stderr_text = "");

std::string base64(const std::string& bytes);

// The loopback server's reply that serves `bytes` in `pieces` equal parts.
json archive_reply(const std::string& bytes, int pieces = 1, bool with_length = true);

struct SeenEvent {
    std::string status;
    double progress;
    std::string message;
    bool operator==(const SeenEvent&) const = default;
};

class RecordingShell : public test::FakeShell {
public:
    void emit_json(const std::string& event, std::string payload) override;
    std::vector<SeenEvent> events();
    std::vector<std::string> raw_payloads();

private:
    std::mutex m_mutex;
    std::vector<std::string> m_raw;
};

// A program folder of its own, a plan aimed at the fake server.
struct SetupBench {
    test::TempDir folder;
    test::ChatFake server;
    RecordingShell shell;
    SetupPlan plan;

    SetupBench();
    std::filesystem::path program_dir() const { return plan.layout.program_dir; }
    // Serves `archive` at the download address and pins its digest.
    void serve(const std::string& archive, int pieces = 1, bool with_length = true);
};

// A program folder whose runtime is the machine's python3, placed through the
// runtime's own layout, with the packages marked installed.
RuntimeLayout machine_python_runtime(const std::filesystem::path& program_dir);

}  // namespace velsor::python::testing
