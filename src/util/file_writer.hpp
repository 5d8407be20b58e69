#pragma once
// The one whole-file writer: a reader sees the old bytes or the new, never a
// file cut short, and a failure leaves the old file as it was.

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace velsor {

struct FileWriteError {
    enum class Kind {
        IsFolder,        // a folder stands where the file should be
        IsLink,          // the final name is a symbolic link; it is never written through
        NotRegularFile,  // a device, FIFO or socket stands there
        NotWritable,     // the caller may not write the existing file (read-only, or not theirs)
        Failed,          // creating, writing, flushing or renaming the temporary file failed
    };
    Kind kind;
    int error_number;  // the errno value behind it

    // The system's words: "Is a directory (os error 21)".
    std::string text() const;
};

using FileWriteResult = std::expected<void, FileWriteError>;

struct FileWriteOptions {
    // Bits of a file that did not exist yet, less the umask; 0600 for a file that
    // may hold secrets. A replaced file keeps its own bits whatever this says.
    mode_t new_file_mode = 0666;
    // A record that may hold secrets: the file ends 0600 also when it replaces
    // one an earlier version left readable by others.
    bool private_file = false;
    // The file must be new: a taken name fails with EEXIST and is left alone,
    // also when it is taken while the content is written.
    bool must_be_new = false;
};

// Writes `bytes` to a temporary file created exclusively (never through a link)
// in the target's folder, flushes it, renames it over `target` and flushes the
// folder. An existing target keeps its permission bits (and, where allowed, its
// owner). A target that is a link, a folder or anything but a regular file is
// refused, and so is one the caller may not write, as an in-place write would be:
// renaming needs only the folder's permission, and a file its owner made
// read-only must stay as it is. A target that did not exist is created only if
// it still does not when the file is put in place: nothing made there meanwhile
// is replaced (EEXIST). Callers that follow links resolve them first.
FileWriteResult write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                                      const FileWriteOptions& options = {});

// The same, with the content written by `fill` to the temporary file (opened
// for reading and writing), for content that arrives in pieces and is never
// held whole. `fill` returns 0, or an errno value that abandons the write (the
// temporary file is removed and the target left as it was).
FileWriteResult fill_file_atomically(const std::filesystem::path& target, const std::function<int(int fd)>& fill,
                                     const FileWriteOptions& options = {});

// The same two below a folder held open (`dir_fd`, see util/open_beneath.hpp):
// `name` is a plain name in it, and the temporary file, the checks and the
// rename all go through the descriptor, so a folder swapped for a link after
// it was opened cannot send the file elsewhere.
FileWriteResult write_file_atomically_at(int dir_fd, const std::string& name, std::string_view bytes,
                                         const FileWriteOptions& options = {});
FileWriteResult fill_file_atomically_at(int dir_fd, const std::string& name, const std::function<int(int fd)>& fill,
                                        const FileWriteOptions& options = {});

// Writes `target` as write_file_atomically() does, with `mode` less the umask,
// only when the name is free: a name that is taken fails with EEXIST and is
// left alone. The content is whole under its name or not there at all. For
// files that carry a fresh name each time (caches, transcripts, keys) and so
// never replace anything.
FileWriteResult write_new_file(const std::filesystem::path& target, std::string_view bytes, mode_t mode);

// Creates `folder` and each missing parent 0700, and narrows an existing
// `folder` of ours that others may enter back to 0700, for folders that hold
// what the program keeps of the user's documents and notes. An existing link
// or a folder of another owner is left as it is. 0, or the errno value of the
// step that failed.
int make_private_folder(const std::filesystem::path& folder);

// Writes all of `bytes` to `fd` (EINTR retried); 0, or the errno value of the
// write that failed.
int write_all(int fd, std::string_view bytes);

// True for the name of a temporary file that write_file_atomically() makes
// (".<name>.<16 hex digits>.tmp"); the folder watcher and the listings keep
// these out of what they show.
bool is_temporary_name(std::string_view file_name);

// A temporary file is locked (flock) by its writer from its creation until it
// has its final name, so one that is not locked is debris of a write that never
// ended (the program was killed). One untouched this long is taken for debris
// also when it is locked (a writer of an earlier version locked none).
inline constexpr std::chrono::seconds kStaleTemporaryAge{120};

// True when `name` in the folder `dir_fd` is such debris: a regular file of
// ours with a temporary name, untouched for two seconds, that no write holds,
// or that is stale.
bool is_abandoned_temporary_at(int dir_fd, const char* name);

// Removes that debris from `folder`; write_file_atomically() does it in the
// folder it writes to, and the listings in every folder they list, so that
// what a killed save left beside a document goes when the program next comes
// to its folder. Nothing else is ever removed.
void remove_stale_temporaries(const std::filesystem::path& folder);
void remove_stale_temporaries_at(int folder_fd);

}  // namespace velsor
