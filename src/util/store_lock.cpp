#include "util/store_lock.hpp"

#include "util/os_error.hpp"

#include <fmt/format.h>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>

namespace velsor {
namespace {

std::filesystem::path lock_file_of(const std::filesystem::path& store_file) {
    std::filesystem::path lock = store_file;
    lock += ".lock";
    return lock;
}

}  // namespace

Result<StoreLock> StoreLock::take(const std::filesystem::path& store_file) {
    const std::filesystem::path path = lock_file_of(store_file);
    auto failed = [&](int error_number) {
        return fail(fmt::format("Cannot lock {}: {}", path.string(), io_error_text(error_number)));
    };
    if (!path.parent_path().empty()) {
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
    }
    // The file only carries the lock and holds no bytes: never truncated, never removed,
    // since a holder of a removed lock file would lock a name no one else sees.
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) return failed(errno);
    while (::flock(fd.get(), LOCK_EX) != 0) {
        if (errno != EINTR) return failed(errno);
    }
    return StoreLock(std::move(fd));
}

}  // namespace velsor
