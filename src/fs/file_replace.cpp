#include "fs/file_replace.hpp"

#include "fs/fs_commands.hpp"
#include "fs/snapshot_store.hpp"
#include "util/file_reader.hpp"
#include "util/os_error.hpp"
#include "util/unique_fd.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace velsor::fs {
namespace {

std::unexpected<ReplaceFailure> failure(int error_number, std::string text) {
    return std::unexpected(ReplaceFailure{error_number, std::move(text)});
}

std::unexpected<ReplaceFailure> failure(int error_number) { return failure(error_number, io_error_text(error_number)); }

// Writes `bytes` over the file's own content: the file keeps its inode (and
// so its other names, its mode and its owner) and needs no new entry in its
// folder. A write cut short is undone with `old` where the system lets it.
int write_over(int fd, std::string_view bytes, std::string_view old) {
    auto put = [&](std::string_view content) -> int {
        if (::lseek(fd, 0, SEEK_SET) != 0) return errno;
        if (int error_number = write_all(fd, content)) return error_number;
        if (::ftruncate(fd, static_cast<off_t>(content.size())) != 0) return errno;
        return ::fsync(fd) == 0 ? 0 : errno;
    };
    int error_number = put(bytes);
    if (error_number) put(old);
    return error_number;
}

}  // namespace

std::expected<InPlace, ReplaceFailure> replace_file_at(int dir_fd, const std::string& name,
                                                       const std::filesystem::path& path, std::string_view bytes,
                                                       const std::filesystem::path& history) {
    struct stat st;
    const bool exists = ::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    // A whole new copy put in place would leave the file's other names with the old text.
    InPlace in_place = exists && S_ISREG(st.st_mode) && st.st_nlink > 1 ? InPlace::OtherNames : InPlace::No;
    if (in_place == InPlace::No) {
        auto written = write_file_atomically_at(dir_fd, name, bytes);
        if (written) return InPlace::No;
        const FileWriteError& error = written.error();
        // A folder the user may not add files to refuses the new copy, while
        // the file itself may still be written.
        const bool folder_refuses = exists && error.kind == FileWriteError::Kind::Failed &&
                                    (error.error_number == EACCES || error.error_number == EPERM) &&
                                    ::faccessat(dir_fd, name.c_str(), W_OK, AT_EACCESS) == 0;
        if (!folder_refuses) return failure(error.error_number, error.text());
        in_place = InPlace::FolderRefuses;
    }
    if (history.empty()) return failure(in_place == InPlace::OtherNames ? EMLINK : EACCES);

    // Opened once, then checked to be the file looked at: what is kept is what is written over.
    UniqueFd fd(::openat(dir_fd, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat opened;
    if (!fd) return failure(errno);
    if (::fstat(fd.get(), &opened) != 0) return failure(errno);
    if (!S_ISREG(opened.st_mode)) return failure(EINVAL);
    // Written over, the old text has no other copy: one goes into the version history first.
    auto old = read_open_file(fd.get(), kSnapshotContentLimit);
    if (!old) {
        return failure(old.error().error_number,
                       fmt::format("the file would be written in place, and its old text could not be kept first ({})",
                                   old.error().too_large ? "File too large for snapshot" : old.error().text()));
    }
    if (auto kept = create_snapshot(history, path.string(), *old); !kept) {
        return failure(0, fmt::format("the file would be written in place, and its old text could not be kept first ({})",
                                      kept.error()));
    }
    if (int error_number = write_over(fd.get(), bytes, *old)) return failure(error_number);
    return in_place;
}

std::expected<InPlace, ReplaceFailure> replace_file(const std::filesystem::path& path, std::string_view bytes,
                                                    const std::filesystem::path& history) {
    const std::filesystem::path folder = path.parent_path();
    const char* folder_name = folder.empty() ? "." : folder.c_str();
    UniqueFd dir(::open(folder_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A folder that may be searched but not read still lets its files be written.
    if (!dir && errno == EACCES) dir.reset(::open(folder_name, O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dir) return failure(errno);
    return replace_file_at(dir.get(), path.filename().native(), path, bytes, history);
}

}  // namespace velsor::fs
