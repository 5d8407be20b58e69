#pragma once
// Reading back the session logs: the history list (which also deletes logs
// older than three days), one log as readable text, and deletion.

#include "terminal/session_logger.hpp"
#include "util/result.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace velsor::terminal {

inline constexpr int64_t kLogRetentionSeconds = 259'200;
inline constexpr size_t kMaxListedLogs = 50;

struct TerminalLogEntry {
    std::string filename;
    std::string session_id;
    std::string started;
    std::string provider;
    std::string cwd;
    uint64_t size_bytes = 0;
    bool recovered = true;
};

nlohmann::ordered_json to_json(const TerminalLogEntry& entry);

// Newest first by the header's start time, at most 50. Logs last modified more
// than kLogRetentionSeconds before `now` are deleted on the way, except those
// in `live`. Every problem gives fewer entries, never an error.
std::vector<TerminalLogEntry> list_terminal_logs(const std::filesystem::path& folder, SystemTime now,
                                                 const std::set<std::filesystem::path>& live);

// More than 3 bytes, ending in ".log", only Unicode letters and numbers, "-",
// "." and "_": never a path out of the folder.
bool is_valid_log_name(std::string_view name);

// Bytes that are not UTF-8 come back as U+FFFD. Errors: "Invalid filename",
// "Log not found", the read error.
Result<std::string> read_terminal_log(const std::filesystem::path& folder, const std::string& filename);
// Errors: "Invalid filename", "Log not found", the deletion's error.
Status delete_terminal_log(const std::filesystem::path& folder, const std::string& filename);

// Drops ESC "[" … up to the first ASCII letter, and any other ESC alone.
std::string strip_escape_sequences(std::string_view text);

}  // namespace velsor::terminal
