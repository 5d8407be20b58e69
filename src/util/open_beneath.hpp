#pragma once
// Opening an entry below a folder held open, through no link at all: what is
// opened is the entry the path names at that moment, and a folder on the way
// that was swapped for a link fails (ELOOP) instead of leading elsewhere.

#include "util/unique_fd.hpp"

#include <sys/types.h>

#include <expected>
#include <string_view>

namespace velsor {

// How the kernel is asked; tests force the walk that older kernels get.
enum class BeneathWay {
    Best,  // openat2 with RESOLVE_BENEATH, RESOLVE_NO_SYMLINKS and RESOLVE_NO_MAGICLINKS, else the walk
    Walk,  // one openat per component, each with O_NOFOLLOW
};

// `relative`: components separated by "/" ("." and empty ones skipped, ".."
// refused with EXDEV), "" for the folder itself. `flags` as for openat(2);
// O_CLOEXEC and O_NOFOLLOW are added. The descriptor, or the errno value.
std::expected<UniqueFd, int> open_beneath(int dir_fd, std::string_view relative, int flags, mode_t mode = 0,
                                          BeneathWay way = BeneathWay::Best);

// The folder at `relative`, opened for reading, every missing folder on the way
// made (0777 less the umask) and none reached through a link.
std::expected<UniqueFd, int> make_folders_beneath(int dir_fd, std::string_view relative);

}  // namespace velsor
