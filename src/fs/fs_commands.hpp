#pragma once
// The file workspace's commands, one function per page command, taking the
// decoded argument values. Each returns the command's JSON result or the error
// text the page shows unchanged. All run on the dispatcher's thread except
// open_file_or_dir, which blocks on dialogs, and search_files, whose walk of a
// large tree takes seconds: both belong on a task worker.
//
// Paths arrive as UTF-8 text from the page (or the assistant) and are checked
// here: NUL bytes are refused, the sensitive-path guard applies, and links are
// only followed where the command reads through them.
// Door for: ai, bm25.

#include "util/result.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velsor::shell {
class Shell;
}

namespace velsor::fs {

class WatcherState;  // src/fs/watcher.hpp

using Json = nlohmann::ordered_json;

// True when the path text holds one of the credential-store fragments
// (".ssh", ".aws", "/etc/passwd", ...) anywhere, as a plain case-sensitive
// substring. Also used by the shell's asset scheme.
bool is_sensitive_path(const std::filesystem::path& path);

// ---- reading and writing -------------------------------------------------

// read_file {path}: the decoded text (fs/text_decoding.hpp).
Result<Json> read_file(const std::string& path);
// get_file_encoding {path}: {"encoding", "guessed", "replaced"}, what read_file's
// decoding of the file found: the decoder's name, whether no mark and no valid
// UTF-8 named it, and whether bytes became U+FFFD. Same errors as read_file.
Result<Json> get_file_encoding(const std::string& path);
// read_file_binary {path}: the bytes as an array of numbers 0..255.
Result<Json> read_file_binary(const std::string& path);
// read_file_lines {path, line, context?}: numbered excerpt "{:>4} | {}\n" per line.
Result<Json> read_file_lines(const std::string& path, uint32_t line, std::optional<uint32_t> context);
// get_file_size {path}: size in bytes.
Result<Json> get_file_size(const std::string& path);
// save_file {path, content}: replaces an existing regular file atomically;
// null. A file with other names (hard links), or in a folder that refuses a new
// file, is written in place once its old text is in the version history under
// `history` (never without one): then {"written_in_place": "other_names" or
// "folder_refuses", "folder"}. A file that is gone fails with kSaveFileGone.
inline constexpr std::string_view kSaveFileGone = "Save failed: the file is no longer there (deleted or moved away)";
Result<Json> save_file(const std::string& path, const std::string& content, const std::filesystem::path& history = {});
// write_file {path, contents}: creates or replaces a file atomically; null. An
// existing file with other names, or in a folder that refuses a new file, is
// written in place as save_file does, with the same answer.
Result<Json> write_file(const std::string& path, const std::vector<uint8_t>& contents,
                        const std::filesystem::path& history = {});

// ---- listing and entries -------------------------------------------------

// list_directory {path}: {"entries": [{"name", "is_dir"}...], "truncated", "total"}.
Result<Json> list_directory(const std::string& path);
// create_file {path, template}: null.
Result<Json> create_file(const std::string& path, const std::string& template_text);
// create_directory {path}: null.
Result<Json> create_directory(const std::string& path);
// rename_entry {oldPath, newPath}: null; never replaces an existing target.
Result<Json> rename_entry(const std::string& old_path, const std::string& new_path);
// delete_to_trash {path}: moves the entry into the freedesktop trash; null.
Result<Json> delete_to_trash(const std::string& path);
// copy_file_to_dir {src, destDir}: the new file's name (text).
Result<Json> copy_file_to_dir(const std::string& src, const std::string& dest_dir);

// ---- search --------------------------------------------------------------

// search_files {dir, query}: up to 50 "/"-separated paths relative to dir.
Result<Json> search_files(const std::string& dir, const std::string& query);
// The same walk, asking `stopped` at every entry; once it says true the walk
// ends and the result is kSearchStopped.
using SearchStop = std::function<bool()>;
inline constexpr const char* kSearchStopped = "Search stopped: a newer search took its place";
Result<Json> search_files(const std::string& dir, const std::string& query, const SearchStop& stopped);
// The same below a folder already open (the descriptor stays the caller's),
// for callers that opened it below a folder they hold; `root` is its canonical
// path text, for the guard on the program's own files; at most `limit` paths.
Result<Json> search_files_at(int folder_fd, const std::string& root, const std::string& query, size_t limit);

// ---- dialogs and the browser ---------------------------------------------

// open_file_or_dir {}: folder picker, then file picker; the path text or null.
// Blocks until the user answers: run it as a task, not on the dispatcher.
Result<Json> open_file_or_dir(shell::Shell& shell);
// open_external_url {url}: http, https and mailto only, through xdg-open; null.
Result<Json> open_external_url(shell::Shell& shell, const std::string& url);

// ---- snapshots (snapshot_root: <data folder>/velsor/snapshots) -----------

// create_snapshot {filePath, content}: true when written, false for a duplicate.
Result<Json> create_snapshot(const std::filesystem::path& snapshot_root, const std::string& file_path,
                             const std::string& content);
// list_snapshots {filePath}: [{"id", "created_at"}...], newest first, at most 50.
Result<Json> list_snapshots(const std::filesystem::path& snapshot_root, const std::string& file_path);
// get_snapshot_content {filePath, snapshotId}: the snapshot's text.
Result<Json> get_snapshot_content(const std::filesystem::path& snapshot_root, const std::string& file_path,
                                  const std::string& snapshot_id);
// cleanup_snapshots {retentionDays, retentionCount}: number of files removed.
Result<Json> cleanup_snapshots(const std::filesystem::path& snapshot_root, int64_t retention_days,
                               int64_t retention_count);
// get_snapshot_stats {}: {"count", "size_bytes"}.
Result<Json> get_snapshot_stats(const std::filesystem::path& snapshot_root);

// ---- folder watcher ------------------------------------------------------

// watch_directory {path}: replaces any running watcher; changes arrive as
// "fs-changed" {"path", "kind"} through shell.emit from the watcher's thread.
// `shell` must outlive the watcher (it lives for the whole run).
Result<Json> watch_directory(WatcherState& state, shell::Shell& shell, const std::string& path);
// unwatch_directory {}: stops the watcher if any; null.
Result<Json> unwatch_directory(WatcherState& state);

}  // namespace velsor::fs
