// list_directory, create_file, create_directory, rename_entry, delete_to_trash,
// copy_file_to_dir.

#include "fs/file_io.hpp"
#include "fs/fs_commands.hpp"
#include "fs/listing.hpp"
#include "fs/path_guard.hpp"
#include "util/file_writer.hpp"
#include "util/unique_fd.hpp"

#include <fmt/format.h>
#include <gio/gio.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <cerrno>

namespace velsor::fs {
namespace {

bool anything_at(const std::filesystem::path& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// Why a new entry of the kind `wanted` cannot take the name: what is there
// already, so that a file in the way is not called a folder.
enum class EntryKind { File, Directory };
std::string name_taken(const std::filesystem::path& path, EntryKind wanted) {
    struct stat st;
    const bool same_kind = ::lstat(path.c_str(), &st) != 0 ||
                           (wanted == EntryKind::Directory ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode));
    if (same_kind) return wanted == EntryKind::Directory ? "Directory already exists" : "File already exists";
    if (S_ISDIR(st.st_mode)) return "A folder already exists with this name";
    if (S_ISLNK(st.st_mode)) return "A link already exists with this name";
    if (S_ISREG(st.st_mode)) return "A file already exists with this name";
    return "A special file already exists with this name";
}

Status copy_contents(int from, int to) {
    while (true) {
        ssize_t n = ::sendfile(to, from, nullptr, 1 << 30);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EINVAL || errno == ENOSYS) break;  // fall back to read/write
            return fail(io_error_text(errno));
        }
        if (n == 0) return {};
    }
    char buffer[65536];
    while (true) {
        ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(io_error_text(errno));
        }
        if (n == 0) return {};
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(to, buffer + done, static_cast<size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                return fail(io_error_text(errno));
            }
            done += w;
        }
    }
}

// Stem and extension the way the copy's free names are built: "archive.tar.gz"
// is "archive.tar" + ".gz", ".gitignore" is all stem, "a." is "a" + ".".
std::pair<std::string, std::string> split_stem(const std::string& name) {
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return {name, ""};
    return {name.substr(0, dot), name.substr(dot)};
}

}  // namespace

Result<Json> list_directory(const std::string& path_text_in) {
    auto path = VELSOR_TRY(resolve_user_path(path_text_in));
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return fail("Not a valid directory");
    auto entries = read_sorted_entries(path);
    if (!entries) return fail("Cannot read directory: " + entries.error());
    return listing_json(*entries);
}

Result<Json> create_file(const std::string& path_text_in, const std::string& template_text) {
    auto path = VELSOR_TRY(resolve_new_path(path_text_in));
    // lstat: a dangling link is something, not a free name to write through.
    if (anything_at(path)) return fail(name_taken(path, EntryKind::File));
    // Whole under its name or not there, and never over a file made meanwhile.
    auto written = write_new_file(path, template_text, 0666);
    if (!written) {
        if (written.error().error_number == EEXIST) return fail(name_taken(path, EntryKind::File));
        return fail("Failed to create file: " + written.error().text());
    }
    return Json(nullptr);
}

Result<Json> create_directory(const std::string& path_text_in) {
    auto path = VELSOR_TRY(resolve_new_path(path_text_in));
    if (anything_at(path)) return fail(name_taken(path, EntryKind::Directory));
    if (::mkdir(path.c_str(), 0777) != 0) {
        if (errno == EEXIST) return fail(name_taken(path, EntryKind::Directory));
        return fail("Failed to create directory: " + io_error_text(errno));
    }
    return Json(nullptr);
}

Result<Json> rename_entry(const std::string& old_path, const std::string& new_path) {
    if (has_nul(old_path) || has_nul(new_path)) return fail(kNulPathError);
    // The entry itself is renamed: a link keeps pointing where it pointed.
    auto source = resolve_existing_entry(old_path);
    if (!source) return fail("Source path does not exist");
    auto target = VELSOR_TRY(resolve_new_path(new_path));
    if (entry_is_sensitive(*source) || entry_moves_guarded_paths(*source, target)) return fail("Permission denied");
    if (anything_at(target)) return fail("Target path already exists");
    if (::renameat2(AT_FDCWD, source->c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno == EEXIST) return fail("Target path already exists");
        if (errno != EINVAL && errno != ENOSYS) return fail("Rename failed: " + io_error_text(errno));
        // The file system cannot refuse a replacement itself; the check above stands.
        if (::rename(source->c_str(), target.c_str()) != 0) return fail("Rename failed: " + io_error_text(errno));
    }
    return Json(nullptr);
}

Result<Json> delete_to_trash(const std::string& path_text_in) {
    if (has_nul(path_text_in)) return fail(kNulPathError);
    auto entry = resolve_existing_entry(path_text_in);
    if (!entry) return fail("Path does not exist");
    if (entry_is_sensitive(*entry) || entry_moves_guarded_paths(*entry, {})) return fail("Permission denied");
    GFile* file = g_file_new_for_path(entry->c_str());
    GError* error = nullptr;
    gboolean trashed = g_file_trash(file, nullptr, &error);
    g_object_unref(file);
    if (!trashed) {
        std::string cause = error ? error->message : "unknown error";
        if (error) g_error_free(error);
        return fail("Delete failed: " + cause);
    }
    return Json(nullptr);
}

Result<Json> copy_file_to_dir(const std::string& src, const std::string& dest_dir) {
    if (has_nul(src) || has_nul(dest_dir)) return fail(kNulPathError);
    auto source = canonicalize(src);
    if (!source) return fail("Source file does not exist");
    struct stat source_stat;
    if (::stat(source->c_str(), &source_stat) != 0 || !S_ISREG(source_stat.st_mode)) return fail("Source is not a file");
    auto destination = canonicalize(dest_dir);
    if (!destination) return fail("Destination directory does not exist");
    struct stat dest_stat;
    if (::stat(destination->c_str(), &dest_stat) != 0 || !S_ISDIR(dest_stat.st_mode))
        return fail("Destination is not a directory");
    if (is_sensitive_path(*source) || is_sensitive_path(*destination)) return fail("Permission denied");
    const std::string name = source->filename().native();
    if (name.empty() || name == "." || name == "..") return fail("Invalid source filename");
    const auto [stem, extension] = split_stem(name);

    UniqueFd in(::open(source->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!in) return fail("Copy failed: " + io_error_text(errno));
    if (::fstat(in.get(), &source_stat) != 0 || !S_ISREG(source_stat.st_mode)) return fail("Source is not a file");
    // The copy is whole under its name or not there (util/file_writer.hpp),
    // and it takes a name only while that name is free, so a file that
    // appears meanwhile is never overwritten and a link is never written through.
    std::string candidate_name = name;
    std::string copy_error;
    auto fill = [&](int out) {
        if (::lseek(in.get(), 0, SEEK_SET) != 0) return errno;
        Status copied = copy_contents(in.get(), out);
        if (copied && ::fchmod(out, source_stat.st_mode & 07777) != 0) copied = fail(io_error_text(errno));
        if (copied) return 0;
        copy_error = copied.error();
        return EIO;
    };
    for (uint64_t n = 1;; ++n) {
        copy_error.clear();
        auto written = fill_file_atomically(*destination / candidate_name, fill, {.new_file_mode = 0600, .must_be_new = true});
        if (written) break;
        if (written.error().error_number != EEXIST)
            return fail("Copy failed: " + (copy_error.empty() ? written.error().text() : copy_error));
        candidate_name = fmt::format("{}-{}{}", stem, n, extension);
    }
    return Json(path_text(candidate_name));
}

}  // namespace velsor::fs
