/*
 * Lists a folder through one descriptor, which opens the folder, reads each status and is lent to
 * `visit` for the length of the call.
 */
#include "util/dir_entries.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace velsor {

bool for_each_dir_entry(const std::filesystem::path& folder,
                        const std::function<void(int dir_fd, std::string_view name, const struct stat& st)>& visit) {
    int dir_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) return false;
    DIR* dir = ::fdopendir(dir_fd);
    if (!dir) {
        ::close(dir_fd);
        return false;
    }
    while (dirent* e = ::readdir(dir)) {
        std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        if (::fstatat(dir_fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        // `name` points into the entry that the next readdir() may overwrite, so a visitor that
        // keeps it must copy it.
        visit(dir_fd, name, st);
    }
    ::closedir(dir);  // closes dir_fd too
    return true;
}

}  // namespace velsor
