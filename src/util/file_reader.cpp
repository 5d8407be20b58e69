#include "util/file_reader.hpp"

#include "util/os_error.hpp"
#include "util/unique_fd.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace velsor {

Result<std::string> read_whole_file(const std::filesystem::path& path, size_t limit) {
    // O_NONBLOCK: a FIFO swapped in after the caller's checks must not hang the
    // dispatcher; only regular files are read.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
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

}  // namespace velsor
