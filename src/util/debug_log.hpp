#pragma once
// The process-wide debug log shown in the developer console: the newest 500
// entries, kept in memory only. Any thread of any subsystem may add to it.

#include <string>
#include <vector>

namespace velsor {

struct DebugLogEntry {
    std::string timestamp;  // UTC time of day, "14:03:07.042"
    std::string level;      // "info", "warn", "error"
    std::string module;     // "ai", "ai:tool", ...
    std::string message;
};

inline constexpr size_t kDebugLogCapacity = 500;

// Adds an entry stamped with the current UTC time; the oldest entry goes when
// the log is full. Never fails.
void push_debug_log(std::string level, std::string module, std::string message);

// The short form for code that logs often.
inline void debug_log(std::string level, std::string module, std::string message) {
    push_debug_log(std::move(level), std::move(module), std::move(message));
}

// Every entry, oldest first; the log is left as it is.
std::vector<DebugLogEntry> debug_log_entries();

void clear_debug_log();

// "%H:%M:%S" plus three digits of milliseconds, in UTC.
std::string debug_log_timestamp(int64_t unix_milliseconds);

}  // namespace velsor
