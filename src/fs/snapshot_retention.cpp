// cleanup_snapshots and get_snapshot_stats: the whole store at once.

#include "fs/fs_commands.hpp"
#include "fs/snapshot_store.hpp"

#include <fmt/format.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace velsor::fs {
namespace {

// Cutoffs are kept within the years -262143..262142; anything further has no date.
constexpr int64_t kMinCutoffSeconds = -8'334'601'315'200;  // -262143-01-01T00:00:00

// Returns the names as a finished list with the stream closed, so cleanup_snapshots() can remove
// folders while going through it. A root that cannot be opened gives an empty list.
std::vector<std::string> document_folders(const std::filesystem::path& root) {
    std::vector<std::string> folders;
    DIR* dir = ::opendir(root.c_str());
    if (!dir) return folders;
    while (dirent* item = ::readdir(dir)) {
        if (std::strcmp(item->d_name, ".") == 0 || std::strcmp(item->d_name, "..") == 0) continue;
        struct stat st;
        // Flag 0 follows links, so a link to a folder is listed too.
        if (::fstatat(::dirfd(dir), item->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode))
            folders.emplace_back(item->d_name);
    }
    ::closedir(dir);
    return folders;
}

// "20240131T120000_ab12cd34.snap" gives "20240131T120000". Without a "_" the whole name is
// returned.
std::string_view stamp_of(std::string_view name) { return name.substr(0, name.find('_')); }

bool folder_is_empty(const std::filesystem::path& folder) {
    DIR* dir = ::opendir(folder.c_str());
    // A folder that cannot be read counts as not empty, so it is left in place.
    if (!dir) return false;
    bool empty = true;
    while (dirent* item = ::readdir(dir)) {
        if (std::strcmp(item->d_name, ".") == 0 || std::strcmp(item->d_name, "..") == 0) continue;
        empty = false;
        break;
    }
    ::closedir(dir);
    return empty;
}

}  // namespace

// Compares stamps as text, which matches date order because four-digit years and the other fields
// have fixed widths. A stamp equal to the cutoff is kept. A cutoff before year 0 begins with "-",
// which sorts before every digit, so no dated snapshot expires.
std::vector<std::string> select_expired_snapshots(const std::vector<std::string>& sorted_names,
                                                  const std::string& cutoff_text) {
    std::vector<std::string> expired;
    for (const std::string& name : sorted_names)
        if (stamp_of(name) < std::string_view(cutoff_text)) expired.push_back(name);
    return expired;
}

Result<Json> cleanup_snapshots(const std::filesystem::path& snapshot_root, int64_t retention_days,
                               int64_t retention_count) {
    // Negative values have no meaning here; refusing them keeps every snapshot.
    if (retention_days < 0) return fail(fmt::format("Invalid retention days: {}", retention_days));
    if (retention_count < 0) return fail(fmt::format("Invalid retention count: {}", retention_count));
    const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch()).count();
    int64_t span = 0, cutoff = 0;
    // Each step is checked before its result is used. 100,000,000 days are 8,640,000,000,000
    // seconds, which fits the type but puts the cutoff below the minimum, so the call fails before
    // anything is deleted.
    if (__builtin_mul_overflow(retention_days, int64_t{86400}, &span) ||
        __builtin_sub_overflow(now, span, &cutoff) || cutoff < kMinCutoffSeconds)
        return fail(fmt::format("Invalid retention days: {}", retention_days));
    const std::string cutoff_text = format_stamp(cutoff);

    const std::filesystem::path& root = ensure_snapshot_root(snapshot_root);
    uint64_t removed = 0;
    for (const std::string& key : document_folders(root)) {
        const std::filesystem::path folder = root / key;
        // A folder that cannot be listed is treated as having no snapshots, and the run goes on
        // with the next one.
        auto by_age = collect_snapshots_oldest_first(folder).value_or(std::vector<std::string>{});
        for (const std::string& name : select_expired_snapshots(by_age, cutoff_text))
            if (::unlink((folder / name).c_str()) == 0) ++removed;

        // Listed again so that the count limit applies to what is really left after the first
        // pass, including files whose removal failed. With 10 snapshots, 4 expired and a limit of
        // 5, 6 remain and the oldest of them goes.
        auto by_count = collect_snapshots_oldest_first(folder).value_or(std::vector<std::string>{});
        const uint64_t keep = static_cast<uint64_t>(retention_count);
        // The sizes are unsigned: without this test 3 - 5 would wrap to a huge number and the loop
        // would run past the list. A limit of 0 removes all that remain.
        if (by_count.size() > keep)
            for (size_t i = 0; i < by_count.size() - keep; ++i)
                if (::unlink((folder / by_count[i]).c_str()) == 0) ++removed;

        // create_snapshot() makes the folder again when the document next needs it.
        if (folder_is_empty(folder)) ::rmdir(folder.c_str());
    }
    return Json(removed);
}

Result<Json> get_snapshot_stats(const std::filesystem::path& snapshot_root) {
    const std::filesystem::path& root = ensure_snapshot_root(snapshot_root);
    uint64_t count = 0, size = 0;
    for (const std::string& key : document_folders(root)) {
        DIR* dir = ::opendir((root / key).c_str());
        if (!dir) continue;
        while (dirent* item = ::readdir(dir)) {
            std::string_view name = item->d_name;
            size_t dot = name.rfind('.');
            // The dot must not come first, so a file called just ".snap" is not counted.
            if (dot == std::string_view::npos || dot == 0 || name.substr(dot + 1) != "snap") continue;
            struct stat st;
            // A file that vanished after readdir() is skipped before either total changes, so
            // count and size cover the same files. A link counts with its own size, not its
            // target's.
            if (::fstatat(::dirfd(dir), item->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            ++count;
            size += static_cast<uint64_t>(st.st_size);
        }
        ::closedir(dir);
    }
    Json stats;
    stats["count"] = count;
    stats["size_bytes"] = size;
    return stats;
}

}  // namespace velsor::fs
