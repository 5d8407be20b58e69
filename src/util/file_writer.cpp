#include "util/file_writer.hpp"

#include "util/os_error.hpp"
#include "util/unique_fd.hpp"

#include <fmt/format.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

namespace velsor {
namespace {

using Kind = FileWriteError::Kind;

std::unexpected<FileWriteError> failure(Kind kind, int error_number) {
    return std::unexpected(FileWriteError{kind, error_number});
}

std::string temporary_name_for(std::string_view name_in) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    std::string name(name_in);
    if (name.size() > 200) name.resize(200);
    return fmt::format(".{}.{:016x}.tmp", name, random());
}

// The folder a path-named target lies in, opened for the *at() calls. One that
// may be searched but not read still takes a new file: then only the stale
// temporaries stay and the folder's flush is skipped.
UniqueFd open_parent(const std::filesystem::path& target) {
    const std::filesystem::path folder = target.parent_path();
    const char* name = folder.empty() ? "." : folder.c_str();
    UniqueFd fd(::open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd && errno == EACCES) fd.reset(::open(name, O_PATH | O_DIRECTORY | O_CLOEXEC));
    return fd;
}

// Moves the finished temporary file onto the name. A name that was free when
// the write began is claimed only if it still is, so that nothing made there
// meanwhile is replaced; a file system without that kind of rename gets a
// hard link, which refuses a taken name too.
int put_in_place(int dir_fd, const std::string& temporary, const std::string& name, bool replacing) {
    if (replacing) return ::renameat(dir_fd, temporary.c_str(), dir_fd, name.c_str()) == 0 ? 0 : errno;
    if (::renameat2(dir_fd, temporary.c_str(), dir_fd, name.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    if (::linkat(dir_fd, temporary.c_str(), dir_fd, name.c_str(), 0) != 0) return errno;
    ::unlinkat(dir_fd, temporary.c_str(), 0);
    return 0;
}

}  // namespace

int write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return 0;
}

std::string FileWriteError::text() const { return io_error_text(error_number); }

bool is_temporary_name(std::string_view name) {
    constexpr size_t tail = 1 + 16 + 4;  // ".<16 hex digits>.tmp"
    if (name.size() < 2 + tail || name.front() != '.' || !name.ends_with(".tmp")) return false;
    if (name[name.size() - tail] != '.') return false;
    for (char c : name.substr(name.size() - tail + 1, 16))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

bool is_abandoned_temporary_at(int dir_fd, const char* name) {
    if (!is_temporary_name(name)) return false;
    UniqueFd fd(::openat(dir_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st;
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return false;
    const auto age = std::chrono::system_clock::now() - std::chrono::system_clock::from_time_t(st.st_mtim.tv_sec);
    if (age >= kStaleTemporaryAge) return true;
    // Its writer holds the lock until the file has its final name; a file made
    // this very moment may not be locked yet.
    if (age < std::chrono::seconds(2) || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return false;
    // Still the file that was looked at (a fresh write may have taken the name since).
    struct stat now;
    return ::fstatat(dir_fd, name, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_ino == st.st_ino && now.st_dev == st.st_dev;
}

void remove_stale_temporaries(const std::filesystem::path& folder) {
    UniqueFd fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd) remove_stale_temporaries_at(fd.get());
}

void remove_stale_temporaries_at(int folder_fd) {
    // Only names of the pattern are looked at more closely: a save in a large
    // folder costs one pass over its names, not a status per entry.
    DIR* dir = ::fdopendir(::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) return;
    const int dir_fd = ::dirfd(dir);
    while (dirent* item = ::readdir(dir)) {
        if (is_abandoned_temporary_at(dir_fd, item->d_name)) ::unlinkat(dir_fd, item->d_name, 0);
    }
    ::closedir(dir);
}

FileWriteResult write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                                      const FileWriteOptions& options) {
    return fill_file_atomically(target, [bytes](int fd) { return write_all(fd, bytes); }, options);
}

FileWriteResult fill_file_atomically(const std::filesystem::path& target, const std::function<int(int fd)>& fill,
                                     const FileWriteOptions& options) {
    UniqueFd folder = open_parent(target);
    if (!folder) return failure(Kind::Failed, errno);
    return fill_file_atomically_at(folder.get(), target.filename().native(), fill, options);
}

FileWriteResult write_file_atomically_at(int dir_fd, const std::string& name, std::string_view bytes,
                                         const FileWriteOptions& options) {
    return fill_file_atomically_at(dir_fd, name, [bytes](int fd) { return write_all(fd, bytes); }, options);
}

FileWriteResult fill_file_atomically_at(int dir_fd, const std::string& name, const std::function<int(int fd)>& fill,
                                        const FileWriteOptions& options) {
    remove_stale_temporaries_at(dir_fd);
    struct stat old;
    const bool replacing = ::fstatat(dir_fd, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    if (replacing && options.must_be_new) return failure(Kind::Failed, EEXIST);
    if (replacing) {
        if (S_ISDIR(old.st_mode)) return failure(Kind::IsFolder, EISDIR);
        if (S_ISLNK(old.st_mode)) return failure(Kind::IsLink, ELOOP);
        if (!S_ISREG(old.st_mode)) return failure(Kind::NotRegularFile, EINVAL);
        if (::faccessat(dir_fd, name.c_str(), W_OK, AT_EACCESS) != 0)
            return failure(Kind::NotWritable, errno);
    }

    // A replacement starts private and takes the old file's bits before anyone
    // else can open it; a new file gets the caller's bits through the umask.
    const mode_t create_mode = replacing || options.private_file ? 0600 : (options.new_file_mode & 07777);
    std::string temporary;
    UniqueFd fd;
    for (int attempt = 0; attempt < 16 && !fd; ++attempt) {
        temporary = temporary_name_for(name);
        fd.reset(::openat(dir_fd, temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, create_mode));
        if (!fd && errno != EEXIST) return failure(Kind::Failed, errno);
    }
    if (!fd) return failure(Kind::Failed, EEXIST);
    // Held until the file has its name (see is_abandoned_temporary_at); a new
    // file takes it at once.
    ::flock(fd.get(), LOCK_EX | LOCK_NB);

    auto abandon = [&](int error_number) {
        fd.reset();
        ::unlinkat(dir_fd, temporary.c_str(), 0);
        return failure(Kind::Failed, error_number);
    };
    if (replacing) {
        // Not ours to give away: the file then belongs to us, its bits still kept.
        [[maybe_unused]] int ignored = ::fchown(fd.get(), old.st_uid, old.st_gid);
        const mode_t bits = options.private_file ? 0600 : old.st_mode & 07777;
        if (::fchmod(fd.get(), bits) != 0) return abandon(errno);
    }
    if (int error_number = fill(fd.get())) return abandon(error_number);
    if (::fsync(fd.get()) != 0) return abandon(errno);
    if (int error_number = put_in_place(dir_fd, temporary, name, replacing)) return abandon(error_number);
    // Flushed before the rename: nothing the close could still report is lost.
    fd.reset();
    // The rename is durable only once the folder's entry is on disk too; a
    // folder that cannot be flushed has still taken it: not a failure.
    ::fsync(dir_fd);
    return {};
}

int make_private_folder(const std::filesystem::path& folder) {
    struct stat st;
    if (::lstat(folder.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) return S_ISLNK(st.st_mode) ? 0 : ENOTDIR;
        if (st.st_uid == ::geteuid() && (st.st_mode & 077) != 0 && ::chmod(folder.c_str(), st.st_mode & 0700) != 0)
            return errno;
        return 0;
    }
    if (errno != ENOENT) return errno;
    const std::filesystem::path parent = folder.parent_path();
    if (!parent.empty() && parent != folder && ::lstat(parent.c_str(), &st) != 0) {
        if (int error_number = make_private_folder(parent)) return error_number;
    }
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    return 0;
}

FileWriteResult write_new_file(const std::filesystem::path& target, std::string_view bytes, mode_t mode) {
    return write_file_atomically(target, bytes, {.new_file_mode = mode, .must_be_new = true});
}

}  // namespace velsor
