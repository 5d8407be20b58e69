#include "fs/file_io.hpp"

#include "fs/fs_commands.hpp"
#include "fs/path_guard.hpp"
#include "util/file_reader.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace velsor::fs {

Result<std::string> read_guarded_file(const std::filesystem::path& path, const char* too_large) {
    if (has_nul(path.native())) return fail(kNulPathError);
    // The guard judges where the bytes really are, not the name they were asked by.
    errno = 0;
    auto real = canonicalize(path);
    if (!real) return fail(io_error_text(errno ? errno : ENOENT));
    if (is_sensitive_path(*real) || goes_by_sensitive_name(path)) return fail("Permission denied");
    auto bytes = read_whole_file(*real, kFileReadLimit);
    if (!bytes && bytes.error() == "too large") return fail(too_large);
    return bytes;
}

}  // namespace velsor::fs
