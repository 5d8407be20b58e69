#pragma once
// The snapshot store's layout, shared by the snapshot commands, retention and
// the assistant's comparison tool:
//   <root>/<12 hex of SHA-256(canonical path)>/<YYYYmmddTHHMMSS>_<8 hex of SHA-256(content)>.snap
// Door for: ai.

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace velsor::fs {

inline constexpr size_t kSnapshotContentLimit = 10'485'760;
inline constexpr size_t kSnapshotsKept = 100;
inline constexpr size_t kSnapshotsListed = 50;

// Creates the root (and its parents) 0700 when missing, or narrows it to 0700;
// a failure shows later.
const std::filesystem::path& ensure_snapshot_root(const std::filesystem::path& root);

// The document's folder name: 12 hex characters of the canonical path's digest.
std::string snapshot_folder_key(const std::string& canonical_path_text);

// Names ending in ".snap" that are valid UTF-8, in listing order; nullopt when
// the folder cannot be listed (errno set).
std::optional<std::vector<std::string>> collect_snapshot_names(const std::filesystem::path& folder);

// The same, in the order they were taken, oldest first: by the second their
// name gives, then, within one second (whose names differ only by the
// content's digest), by the file's time, which each snapshot gets as it is
// taken, later than the one before it; then by name.
std::optional<std::vector<std::string>> collect_snapshots_oldest_first(const std::filesystem::path& folder);

// After a snapshot is written: its file's time made later than that of every
// other snapshot in its folder (file times may move in steps of milliseconds).
void mark_snapshot_newest(const std::filesystem::path& folder, const std::string& name);

// Seconds since the epoch in UTC as "%Y%m%dT%H%M%S" (years outside 0..9999
// keep their sign and extra digits, so they sort before or after real stamps).
std::string format_stamp(int64_t unix_seconds);

// Of names oldest first, those whose stamp (the text before the first "_")
// sorts before the cutoff stamp, in the same order.
std::vector<std::string> select_expired_snapshots(const std::vector<std::string>& sorted_names,
                                                  const std::string& cutoff_text);

// The id with every trailing ".snap" removed.
std::string snapshot_id_of(const std::string& name);

// {"id", "created_at"} per name, created_at in RFC 3339 (+00:00) or the id.
nlohmann::ordered_json parse_snapshot_entries(const std::vector<std::string>& names);

}  // namespace velsor::fs
