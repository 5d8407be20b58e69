/*
 * Reads regular files whole into a string, bounded by a byte limit. A path is opened and handed to
 * the descriptor reader, which checks type and size and then reads until end of file, since the
 * size can change meanwhile. Failures travel as a FileReadError, and the plain Result form turns
 * that into text.
 */
#include "util/file_reader.hpp"

#include "util/os_error.hpp"
#include "util/unique_fd.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace velsor {

std::string FileReadError::text() const { return too_large ? "too large" : io_error_text(error_number); }

std::expected<std::string, FileReadError> read_file_bytes(const std::filesystem::path& path, size_t limit) {
    // O_NONBLOCK: a FIFO swapped in after the caller's checks must not hang the
    // dispatcher; only regular files are read.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) return std::unexpected(FileReadError{.error_number = errno});
    return read_open_file(fd.get(), limit);
}

std::expected<std::string, FileReadError> read_open_file(int fd, size_t limit) {
    auto system_error = [](int error) { return std::unexpected(FileReadError{.error_number = error}); };
    auto too_large = [] { return std::unexpected(FileReadError{.too_large = true}); };
    struct stat st;
    if (::fstat(fd, &st) != 0) return system_error(errno);
    if (S_ISDIR(st.st_mode)) return system_error(EISDIR);
    if (!S_ISREG(st.st_mode)) return system_error(EINVAL);
    size_t expected = static_cast<size_t>(st.st_size);
    if (expected > limit) return too_large();
    // Grown without zero-filling: every byte up to `used` comes from read().
    auto grow = [](std::string& buffer, size_t size) {
        buffer.resize_and_overwrite(size, [size](char*, size_t) { return size; });
    };
    std::string data;
    // The spare byte leaves room for the read that returns 0: a 10-byte file gets 11 bytes and
    // ends without growing. Files that report size 0, as those in /proc do, start at 65536.
    grow(data, expected > 0 ? expected + 1 : 65536);
    size_t used = 0;
    while (true) {
        if (used == data.size()) {
            if (data.size() > limit) return too_large();
            grow(data, data.size() * 2);
        }
        ssize_t n = ::read(fd, data.data() + used, data.size() - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            return system_error(errno);
        }
        if (n == 0) break;
        used += static_cast<size_t>(n);
    }
    // The buffer may be larger than the limit: with a limit of 100 and a first buffer of 65536,
    // 5000 bytes read are refused only here.
    if (used > limit) return too_large();
    data.resize(used);
    return data;
}

Result<std::string> read_whole_file(const std::filesystem::path& path, size_t limit) {
    auto bytes = read_file_bytes(path, limit);
    if (!bytes) return fail(bytes.error().text());
    return std::move(*bytes);
}

}  // namespace velsor
