/*
 * Opens entries and makes folders below a folder descriptor, refusing links on the way.
 * open_beneath lets openat2 do the whole lookup in one call; where that call is not to be had, it
 * walks the path one component at a time and remembers this for the whole process.
 * make_folders_beneath always walks, since it creates what is missing between the steps. Failures
 * travel as plain errno values.
 */
#include "util/open_beneath.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <vector>

namespace velsor {
namespace {

std::unexpected<int> failed(int error) { return std::unexpected(error); }

// The components to walk; ".." is refused with EXDEV, as RESOLVE_BENEATH refuses a climb.
std::expected<std::vector<std::string>, int> components(std::string_view relative) {
    std::vector<std::string> parts;
    size_t start = 0;
    // The last part sets end to the size, so start becomes size + 1 and ends the loop: "a//b"
    // gives "a", an empty part that is dropped, and "b".
    while (start <= relative.size()) {
        size_t end = relative.find('/', start);
        if (end == std::string_view::npos) end = relative.size();
        const std::string_view part = relative.substr(start, end - start);
        if (part == "..") return failed(EXDEV);
        if (!part.empty() && part != ".") parts.emplace_back(part);
        start = end + 1;
    }
    return parts;
}

// Kernels before 5.6 lack the call; some sandboxes refuse it outright.
std::atomic<bool> g_openat2_missing{false};

std::expected<UniqueFd, int> open_with_openat2(int dir_fd, std::string_view relative, int flags, mode_t mode) {
    std::string path(relative.empty() ? "." : relative);
    struct open_how how {};
    how.flags = static_cast<uint64_t>(flags | O_CLOEXEC | O_NOFOLLOW);
    how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    while (true) {
        const long fd = ::syscall(SYS_openat2, dir_fd, path.c_str(), &how, sizeof how);
        if (fd >= 0) return UniqueFd(static_cast<int>(fd));
        if (errno == EINTR || errno == EAGAIN) continue;  // EAGAIN: a rename raced the lookup
        return failed(errno);
    }
}

// With O_DIRECTORY a link that O_NOFOLLOW keeps is refused as no folder: a
// link there is told as a link, as openat2 tells it.
int link_or_not_folder(int at, const std::string& name) {
    struct stat st;
    return ::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode) ? ELOOP : ENOTDIR;
}

// The folders on the way are opened with O_PATH, which needs no read permission on them; only the
// last component gets the caller's flags.
std::expected<UniqueFd, int> open_by_walk(int dir_fd, std::string_view relative, int flags, mode_t mode) {
    auto parts = components(relative);
    if (!parts) return failed(parts.error());
    if (parts->empty()) {
        const int fd = ::openat(dir_fd, ".", flags | O_CLOEXEC, mode);
        if (fd < 0) return failed(errno);
        return UniqueFd(fd);
    }
    UniqueFd folder;
    int at = dir_fd;
    for (size_t i = 0; i + 1 < parts->size(); ++i) {
        const int next = ::openat(at, (*parts)[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) return failed(errno == ENOTDIR ? link_or_not_folder(at, (*parts)[i]) : errno);
        // Closes the previous folder, which was needed until the next one had been opened through
        // it; `at` must move on with it. dir_fd itself stays the caller's.
        folder.reset(next);
        at = next;
    }
    const int fd = ::openat(at, parts->back().c_str(), flags | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) return failed(errno == ENOTDIR ? link_or_not_folder(at, parts->back()) : errno);
    return UniqueFd(fd);
}

}  // namespace

std::expected<UniqueFd, int> open_beneath(int dir_fd, std::string_view relative, int flags, mode_t mode,
                                          BeneathWay way) {
    if (way == BeneathWay::Best && !g_openat2_missing.load(std::memory_order_relaxed)) {
        auto opened = open_with_openat2(dir_fd, relative, flags, mode);
        // Any other error is the answer itself. After these two, this call and later ones take the
        // walk; the flag only saves a useless call, so relaxed order is enough.
        if (opened || (opened.error() != ENOSYS && opened.error() != EPERM)) return opened;
        g_openat2_missing.store(true, std::memory_order_relaxed);
    }
    return open_by_walk(dir_fd, relative, flags, mode);
}

std::expected<UniqueFd, int> make_folders_beneath(int dir_fd, std::string_view relative) {
    auto parts = components(relative);
    if (!parts) return failed(parts.error());
    // A descriptor of its own for the starting folder, so the resets below never close the
    // caller's, and an empty path still returns something to own.
    UniqueFd folder(::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder) return failed(errno);
    for (const std::string& part : *parts) {
        int next = ::openat(folder.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT) {
            // EEXIST means someone else made the entry in the meantime; the open below then
            // decides whether it is a folder or a link.
            if (::mkdirat(folder.get(), part.c_str(), 0777) != 0 && errno != EEXIST) return failed(errno);
            next = ::openat(folder.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (next < 0) return failed(errno == ENOTDIR ? link_or_not_folder(folder.get(), part) : errno);
        folder.reset(next);
    }
    return folder;
}

}  // namespace velsor
