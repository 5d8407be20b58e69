// search_files: names containing a query, down to eight folders deep.

#include "fs/fs_commands.hpp"
#include "fs/path_guard.hpp"
#include "util/text_case.hpp"
#include "util/unique_fd.hpp"
#include "util/utf8.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace velsor::fs {
namespace {

constexpr int kMaxDepth = 8;
constexpr size_t kMaxResults = 50;

// Walks by descriptor so that each level opens its folders without following
// links, and the relative path grows as the walk goes.
void search_names_recursive(UniqueFd folder, std::string& relative, const std::string& needle, int depth,
                            Json& results, const std::string& root, const ToolBoundary& boundary,
                            const SearchStop& stopped) {
    if (depth > kMaxDepth || results.size() >= kMaxResults || stopped()) return;
    DIR* dir = ::fdopendir(folder.get());
    if (!dir) return;
    folder.release();  // the stream owns it now and closedir() closes it
    while (dirent* item = ::readdir(dir)) {
        if (results.size() >= kMaxResults || stopped()) break;
        const char* name = item->d_name;
        if (name[0] == '.') continue;  // also ".", "..", and everything below dot-folders
        unsigned char type = item->d_type;
        if (type == DT_UNKNOWN) {
            struct stat st;
            if (::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            type = S_ISLNK(st.st_mode) ? DT_LNK : S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
        }
        // A path shown with U+FFFD for bytes that are not UTF-8 would open
        // whatever carries that U+FFFD for real: such names and what lies below
        // them are left out.
        if (type == DT_LNK || !utf8::is_valid(name)) continue;
        const size_t mark = relative.size();
        if (!relative.empty()) relative += '/';
        relative += name;
        // The program's own files stay out of every search, wherever the folder lies.
        if (boundary.holds_state(root + "/" + relative)) {
            relative.resize(mark);
            continue;
        }
        if (search_fold(name).find(needle) != std::string::npos) results.push_back(relative);
        if (type == DT_DIR && depth < kMaxDepth) {
            UniqueFd child(::openat(::dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (child) {
                search_names_recursive(std::move(child), relative, needle, depth + 1, results, root, boundary, stopped);
            }
        }
        relative.resize(mark);
    }
    ::closedir(dir);
}

// The walk from a folder already open; `root` is its canonical path text.
Result<Json> search_open_folder(UniqueFd folder, const std::string& root, const std::string& query,
                                const SearchStop& stopped) {
    Json results = Json::array();
    const ToolBoundary boundary = ToolBoundary::current();
    if (boundary.holds_state(root)) return fail("Permission denied");
    std::string relative;
    const std::string base = root == "/" ? "" : root;
    search_names_recursive(std::move(folder), relative, search_fold(query), 0, results, base, boundary, stopped);
    if (stopped()) return fail(kSearchStopped);
    return results;
}

}  // namespace

Result<Json> search_files(const std::string& dir, const std::string& query) {
    return search_files(dir, query, [] { return false; });
}

Result<Json> search_files(const std::string& dir, const std::string& query, const SearchStop& stopped) {
    if (is_blank(query)) return Json::array();
    if (has_nul(dir)) return fail(kNulPathError);
    auto root = canonicalize(dir);
    if (!root) return fail("Directory does not exist");
    UniqueFd folder(::open(root->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder) return Json::array();  // a file, or unreadable: nothing to find
    return search_open_folder(std::move(folder), path_text(*root), query, stopped);
}

Result<Json> search_files_at(int folder_fd, const std::string& root, const std::string& query) {
    if (is_blank(query)) return Json::array();
    UniqueFd folder(::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder) return Json::array();
    return search_open_folder(std::move(folder), root, query, [] { return false; });
}

}  // namespace velsor::fs
