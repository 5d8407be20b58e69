/*
 * Builds gzip tar archives in memory with libarchive and turns them into replies for the loopback
 * server. TarEntry lists go through tar_gz to raw bytes; fake_runtime_archive packs a shell script
 * where python3 would be, and archive_reply cuts the bytes into base64 pieces. SetupBench::serve
 * scripts such a reply and puts the digest of the same bytes into the plan, so it has to run
 * before the plan is copied or used. RecordingShell keeps progress payloads under a mutex, because
 * a test may install on one thread and read on another.
 */
#include "python_fixture.hpp"

#include "python/archive_download.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fmt/format.h>
#include <openssl/evp.h>

#include <stdexcept>

#include <fcntl.h>
#include <sys/sysmacros.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velsor::python::testing {
namespace {

la_ssize_t append_to_string(archive*, void* user, const void* buffer, size_t length) {
    static_cast<std::string*>(user)->append(static_cast<const char*>(buffer), length);
    return static_cast<la_ssize_t>(length);
}

}  // namespace

TarEntry file_entry(std::string path, std::string data, int mode) {
    return TarEntry{std::move(path), TarEntry::Kind::File, std::move(data), {}, mode, 0};
}

TarEntry link_entry(std::string path, std::string target) {
    return TarEntry{std::move(path), TarEntry::Kind::Link, {}, std::move(target), 0777, 0};
}

std::string tar_gz(const std::vector<TarEntry>& entries) {
    std::string out;
    archive* writer = archive_write_new();
    archive_write_add_filter_gzip(writer);
    archive_write_set_format_pax(writer);
    // A last block of size 1 is left unpadded, so the stream ends with its last gzip byte and not
    // with zeros up to a full block.
    archive_write_set_bytes_in_last_block(writer, 1);
    if (archive_write_open(writer, &out, nullptr, append_to_string, nullptr) != ARCHIVE_OK) {
        throw std::runtime_error(archive_error_string(writer));
    }
    for (const auto& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.path.c_str());
        archive_entry_set_perm(entry, e.mode);
        archive_entry_set_mtime(entry, 1700000000, 0);
        switch (e.kind) {
        case TarEntry::Kind::File:
            archive_entry_set_filetype(entry, AE_IFREG);
            // With sparse_size 1000 and data "abc" the header declares 1000 bytes, while the
            // sparse map stores only the 3 at offset 0; with sparse_size 0 the size is that of the
            // data.
            archive_entry_set_size(entry, e.sparse_size ? e.sparse_size : static_cast<la_int64_t>(e.data.size()));
            if (e.sparse_size) archive_entry_sparse_add_entry(entry, 0, static_cast<la_int64_t>(e.data.size()));
            break;
        case TarEntry::Kind::Folder: archive_entry_set_filetype(entry, AE_IFDIR); break;
        case TarEntry::Kind::Link:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, e.target.c_str());
            break;
        case TarEntry::Kind::HardLink:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_hardlink(entry, e.target.c_str());
            archive_entry_set_size(entry, 0);
            break;
        case TarEntry::Kind::CharDevice:
            archive_entry_set_filetype(entry, AE_IFCHR);
            archive_entry_set_rdev(entry, makedev(1, 3));
            break;
        case TarEntry::Kind::Fifo: archive_entry_set_filetype(entry, AE_IFIFO); break;
        }
        if (archive_write_header(writer, entry) != ARCHIVE_OK) throw std::runtime_error(archive_error_string(writer));
        if (e.kind == TarEntry::Kind::File && !e.data.empty()) archive_write_data(writer, e.data.data(), e.data.size());
        archive_entry_free(entry);
    }
    // The close sends the end-of-archive blocks and the gzip trailer through append_to_string, so
    // `out` is complete only after it.
    archive_write_close(writer);
    archive_write_free(writer);
    return out;
}

// The doubled braces come out of fmt as ${PYTHONHOME-unset}, which tells an unset variable from an
// empty one. stderr_text lands between single quotes in the script, so it must not hold a single
// quote itself.
std::string fake_interpreter(int exit_code, const std::string& stderr_text) {
    return fmt::format(
        "#!/bin/sh\n"
        "here=$(dirname \"$0\")\n"
        "echo \"$@\" > \"$here/arguments\"\n"
        "echo \"${{PYTHONHOME-unset}}\" > \"$here/pythonhome\"\n"
        "printf '%s' '{}' >&2\n"
        "exit {}\n",
        stderr_text, exit_code);
}

std::string fake_runtime_archive(int exit_code, const std::string& stderr_text) {
    return tar_gz({{"python", TarEntry::Kind::Folder, {}, {}, 0755, 0},
                   file_entry("python/bin/python3", fake_interpreter(exit_code, stderr_text), 0755),
                   file_entry("python/lib/readme.txt", "the standard library would be here\n")});
}

std::string base64(const std::string& bytes) {
    // EVP_EncodeBlock writes 4 characters for every 3 bytes begun, plus a closing NUL that its
    // return value leaves out: 10 bytes need 4 * 4 + 1 = 17 here, and the resize cuts them to 16.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

json archive_reply(const std::string& bytes, int pieces, bool with_length) {
    json parts = json::array();
    // Rounded up, so 10 bytes in 3 pieces go out as 4, 4 and 2, and 4 bytes in 3 pieces as just 2
    // and 2. pieces must be at least 1; empty input gives no parts, since the loop never starts.
    const size_t step = (bytes.size() + pieces - 1) / pieces;
    for (size_t at = 0; at < bytes.size(); at += step) {
        parts.push_back({{"data", base64(bytes.substr(at, step))}, {"encoding", "base64"}, {"delay_ms", 30}});
    }
    return {{"status", 200},
            {"headers", {{"Content-Type", "application/gzip"}}},
            {"pieces", parts},
            {"length", with_length}};
}

void RecordingShell::emit_json(const std::string& event, std::string payload) {
    if (event != "python-setup-progress") return;
    std::lock_guard lock(m_mutex);
    m_raw.push_back(std::move(payload));
}

// Hands out a copy made under the lock, so a caller can walk it while another thread still adds
// events.
std::vector<std::string> RecordingShell::raw_payloads() {
    std::lock_guard lock(m_mutex);
    return m_raw;
}

std::vector<SeenEvent> RecordingShell::events() {
    std::vector<SeenEvent> out;
    for (const auto& raw : raw_payloads()) {
        auto j = json::parse(raw);
        out.push_back({j["status"], j["progress"], j["message"]});
    }
    return out;
}

SetupBench::SetupBench() {
    plan.layout.program_dir = std::filesystem::path(folder.path()) / "velsor";
    plan.source.url = server.url() + "/20241219/cpython.tar.gz";
    plan.limits.slow_time = std::chrono::seconds(2);
}

void SetupBench::serve(const std::string& archive, int pieces, bool with_length) {
    server.script(json::array({archive_reply(archive, pieces, with_length)}));
    plan.source.sha256 = sha256_hex(archive);
}

RuntimeLayout machine_python_runtime(const std::filesystem::path& program_dir) {
    RuntimeLayout layout{program_dir};
    std::filesystem::create_directories(layout.executable().parent_path());
    // Throws if the link already exists, so a program folder can be prepared this way only once.
    std::filesystem::create_symlink("/usr/bin/python3", layout.executable());
    int fd = ::open(layout.packages_marker().c_str(), O_WRONLY | O_CREAT, 0600);
    ::close(fd);
    return layout;
}

}  // namespace velsor::python::testing
