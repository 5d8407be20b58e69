/*
 * Replaces a file by filling a temporary one beside it and renaming that over the target. Each
 * step runs only after the one before succeeded, and a failure before the rename removes the
 * temporary file.
 */
#include "lib/atomic_file.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velsor {
namespace {

// The system's words for an error, as every other file error of the program gives them.
std::string os_text(int error) { return fmt::format("{} (os error {})", std::strerror(error), error); }

// umask() tells the old mask only by setting a new one, so it is put back at once. The value is
// kept from the first call.
mode_t umask_value() {
    static const mode_t mask = [] {
        mode_t m = ::umask(0);
        ::umask(m);
        return m;
    }();
    return mask;
}

}  // namespace

Status write_file_atomically(const std::filesystem::path& target, std::string_view bytes, unsigned new_file_mode) {
    std::filesystem::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    // In the same folder because rename() cannot cross file systems.
    std::string temp = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return fail(os_text(errno));

    // The error comes in as an argument since close and unlink may change errno.
    auto give_up = [&](int error) {
        ::close(fd);
        ::unlink(temp.c_str());
        return fail(os_text(error));
    };

    struct stat old {};
    // mkostemp creates the file 0600. For a new target, 0666 under umask 022 gives 0644.
    mode_t mode = ::stat(target.c_str(), &old) == 0 ? (old.st_mode & 07777) : (new_file_mode & 07777 & ~umask_value());
    if (::fchmod(fd, mode) != 0) return give_up(errno);

    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return give_up(errno);
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    // Before the rename, so the new name never points to unflushed content.
    if (::fsync(fd) != 0) return give_up(errno);
    if (::close(fd) != 0) {
        int error = errno;
        ::unlink(temp.c_str());
        return fail(os_text(error));
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        int error = errno;
        ::unlink(temp.c_str());
        return fail(os_text(error));
    }
    // Makes the rename itself durable; the target is already replaced, so failures are not
    // reported.
    int dir_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd >= 0) {
        ::fsync(dir_fd);
        ::close(dir_fd);
    }
    return {};
}

}  // namespace velsor
