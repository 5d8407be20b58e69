#include "fs/file_io.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace velsor::fs {
namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : m_fd(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }
    int release() { int fd = m_fd; m_fd = -1; return fd; }
    void reset(int fd = -1) { if (m_fd >= 0) ::close(m_fd); m_fd = fd; }

private:
    int m_fd;
};

Status write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(io_error_text(errno));
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return {};
}

std::string temporary_name_beside(const std::filesystem::path& path) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    std::string name = path.filename().native();
    if (name.size() > 200) name.resize(200);
    return (path.parent_path() / fmt::format(".{}.{:016x}.tmp", name, random())).native();
}

}  // namespace

bool is_temporary_name(std::string_view name) {
    // ".<name>.<16 hex digits>.tmp", as temporary_name_beside() makes them.
    constexpr size_t tail = 1 + 16 + 4;
    if (name.size() < 2 + tail || name.front() != '.' || !name.ends_with(".tmp")) return false;
    auto digits = name.substr(name.size() - tail + 1, 16);
    if (name[name.size() - tail] != '.') return false;
    for (char c : digits)
        if (!std::isxdigit(static_cast<unsigned char>(c)) || std::isupper(static_cast<unsigned char>(c))) return false;
    return true;
}

std::string io_error_text(int error_number) {
    return fmt::format("{} (os error {})", std::strerror(error_number), error_number);
}

Result<std::string> read_whole_file(const std::filesystem::path& path, size_t limit) {
    // O_NONBLOCK: a FIFO swapped in after the caller's checks must not hang the
    // dispatcher; only regular files are read.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) return fail(io_error_text(errno));
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return fail(io_error_text(errno));
    if (S_ISDIR(st.st_mode)) return fail(io_error_text(EISDIR));
    if (!S_ISREG(st.st_mode)) return fail(io_error_text(EINVAL));
    size_t expected = static_cast<size_t>(st.st_size);
    if (expected > limit) return fail("too large");
    // Grown without zero-filling: every byte up to `used` comes from read().
    auto grow = [](std::string& buffer, size_t size) {
        buffer.resize_and_overwrite(size, [size](char*, size_t) { return size; });
    };
    std::string data;
    grow(data, expected > 0 ? expected + 1 : 65536);
    size_t used = 0;
    while (true) {
        if (used == data.size()) {
            if (data.size() > limit) return fail("too large");
            grow(data, data.size() * 2);
        }
        ssize_t n = ::read(fd.get(), data.data() + used, data.size() - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(io_error_text(errno));
        }
        if (n == 0) break;
        used += static_cast<size_t>(n);
    }
    if (used > limit) return fail("too large");
    data.resize(used);
    return data;
}

Status write_file_atomically(const std::filesystem::path& path, std::string_view bytes, NewFileMode new_mode) {
    struct stat old;
    bool replacing = ::lstat(path.c_str(), &old) == 0;
    if (replacing && S_ISDIR(old.st_mode)) return fail(io_error_text(EISDIR));
    if (replacing && !S_ISREG(old.st_mode)) return fail(io_error_text(EINVAL));
    // Renaming over a file needs only the folder's permission; a file its owner
    // made read-only must stay as it is, as an in-place write would leave it.
    if (replacing && ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return fail(io_error_text(errno));

    std::string temporary;
    FileDescriptor fd;
    // A new file gets the usual bits through the umask; a replacement starts
    // private and takes the old file's bits before anyone can open it.
    mode_t create_mode = (replacing || new_mode == NewFileMode::OwnerOnly) ? 0600 : 0666;
    for (int attempt = 0; attempt < 16 && fd.get() < 0; ++attempt) {
        temporary = temporary_name_beside(path);
        fd.reset(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, create_mode));
        if (fd.get() < 0 && errno != EEXIST) return fail(io_error_text(errno));
    }
    if (fd.get() < 0) return fail(io_error_text(EEXIST));

    auto abandon = [&](int error_number) {
        fd.reset();
        ::unlink(temporary.c_str());
        return fail(io_error_text(error_number));
    };
    if (replacing) {
        if (::fchown(fd.get(), old.st_uid, old.st_gid) != 0) {
            // Not ours to give away: the file then belongs to us, bits still kept.
        }
        if (::fchmod(fd.get(), old.st_mode & 07777) != 0) return abandon(errno);
    }
    if (auto written = write_all(fd.get(), bytes); !written) {
        fd.reset();
        ::unlink(temporary.c_str());
        return fail(written.error());
    }
    if (::fsync(fd.get()) != 0) return abandon(errno);
    if (::close(fd.release()) != 0) return abandon(errno);
    if (::rename(temporary.c_str(), path.c_str()) != 0) return abandon(errno);
    return {};
}

}  // namespace velsor::fs
