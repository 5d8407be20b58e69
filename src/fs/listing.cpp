/*
 * Reads one folder into a sorted list and turns such a list into the JSON the page receives. Both
 * readers end in read_sorted_entries_at, which also clears away abandoned temporary files as it
 * meets them. Sorting covers the whole folder before listing_json cuts it, so the cap drops the
 * last entries in display order and not random ones.
 */
#include "fs/listing.hpp"

#include "fs/file_io.hpp"
#include "util/file_writer.hpp"
#include "util/unique_fd.hpp"
#include "util/text_case.hpp"
#include "util/utf8.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace velsor::fs {

Result<std::vector<DirectoryEntry>> read_sorted_entries(const std::filesystem::path& folder) {
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return fail(io_error_text(errno));
    return read_sorted_entries_at(fd.get());
}

Result<std::vector<DirectoryEntry>> read_sorted_entries_at(int folder_fd) {
    // Opens the folder anew because closedir closes the descriptor given to fdopendir; the
    // caller's own stays open and its read position is not moved.
    DIR* dir = ::fdopendir(::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) return fail(io_error_text(errno));
    struct Keyed {
        std::string key;
        DirectoryEntry entry;
    };
    std::vector<Keyed> keyed;
    const int dir_fd = ::dirfd(dir);
    while (dirent* item = ::readdir(dir)) {
        const char* name = item->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        // A save's temporary file is never shown; one a killed save left goes.
        if (is_temporary_name(name)) {
            if (is_abandoned_temporary_at(dir_fd, name)) ::unlinkat(dir_fd, name, 0);
            continue;
        }
        bool is_dir;
        // Some file systems leave the type unknown, and then the entry is looked up without
        // following links. Either way a link to a folder counts as no folder.
        if (item->d_type != DT_UNKNOWN) {
            is_dir = item->d_type == DT_DIR;
        } else {
            struct stat st;
            // An entry that vanished since readdir is left out rather than failing the listing.
            if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            is_dir = S_ISDIR(st.st_mode);
        }
        const bool not_utf8 = !utf8::is_valid(name);
        std::string text = not_utf8 ? utf8::lossy(name) : std::string(name);
        // Folded once per entry here, not at each comparison of the sort.
        std::string key = unicode_lower(text);
        keyed.push_back({std::move(key), {std::move(text), is_dir, not_utf8}});
    }
    ::closedir(dir);
    if (keyed.size() >= 2)
        std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
            if (a.entry.is_dir != b.entry.is_dir) return a.entry.is_dir;
            return a.key < b.key;
        });
    std::vector<DirectoryEntry> entries;
    entries.reserve(keyed.size());
    for (auto& k : keyed) entries.push_back(std::move(k.entry));
    return entries;
}

nlohmann::ordered_json listing_json(const std::vector<DirectoryEntry>& entries) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    const size_t kept = std::min(entries.size(), kListingCap);
    for (size_t i = 0; i < kept; ++i) {
        nlohmann::ordered_json entry;
        entry["name"] = entries[i].name;
        entry["is_dir"] = entries[i].is_dir;
        if (entries[i].not_utf8) entry["not_utf8"] = true;
        list.push_back(std::move(entry));
    }
    nlohmann::ordered_json out;
    out["entries"] = std::move(list);
    // With 620 entries the page gets 500, "truncated" true and "total" 620.
    out["truncated"] = entries.size() > kListingCap;
    out["total"] = static_cast<uint64_t>(entries.size());
    return out;
}

}  // namespace velsor::fs
