#pragma once
// The log file of one terminal session: a header of five lines and a blank
// line, the shell's output byte for byte, and a closing line once the session
// ends in use. The file may hold anything shown on screen, so it is created
// 0600 in a 0700 folder and made 0400 once closed.
//
// Not thread-safe: the owner keeps it behind one lock.

#include "util/result.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velsor::terminal {

inline constexpr uint64_t kMaxLogBytes = 10'485'760;
inline constexpr std::string_view kLogSizeLimitError = "Log file size limit exceeded";

using SystemTime = std::chrono::system_clock::time_point;

// product_dir()/terminal-logs
std::filesystem::path terminal_log_dir();

// "2026-12-16T02:40:13+00:00", with 3, 6 or 9 fraction digits only when the
// sub-second part is not zero.
std::string rfc3339_utc(SystemTime time);

// Line feeds become spaces, carriage returns go: a value stays on its line.
std::string sanitize_log_header_value(std::string_view value);

// "YYYYMMDD-HHMMSS-<first 8 bytes of the id>", every byte of the id part that is
// not an ASCII letter, digit, "-" or "_" replaced by "_"; without ".log".
std::string log_name_stem(std::string_view session_id, SystemTime started);

class SessionLogger {
public:
    // Creates the file exclusively (a name taken within the same second gets
    // "-2", "-3" … before ".log") and writes the header to it.
    // Error: "Failed to create log file: {}".
    static Result<std::unique_ptr<SessionLogger>> open(const std::filesystem::path& folder, std::string_view session_id,
                                                       const std::optional<std::string>& provider, std::string_view cwd,
                                                       SystemTime now);
    SessionLogger(const SessionLogger&) = delete;
    SessionLogger& operator=(const SessionLogger&) = delete;
    // Without close or discard: what is buffered reaches the disk, errors ignored.
    ~SessionLogger();

    // Refuses a chunk that would take the file past kMaxLogBytes (header
    // counted) with "Log file size limit exceeded"; smaller later chunks still go.
    Status write(std::span<const uint8_t> bytes);
    // Empties the buffer into the file and commits it to the disk.
    Status flush();

    // Appends "\n# closed: <now>\n" (not counted against the cap), commits and
    // makes the file read-only. The logger is finished either way.
    static Status close(std::unique_ptr<SessionLogger> logger, SystemTime now);
    // Deletes the file, only while the name still denotes this logger's own file.
    static Status discard(std::unique_ptr<SessionLogger> logger);

    const std::filesystem::path& path() const { return m_path; }
    uint64_t bytes_written() const { return m_bytes_written; }

private:
    SessionLogger(int fd, std::filesystem::path path);
    Status write_out(std::string_view bytes);
    Status empty_buffer();

    static constexpr size_t kBufferCapacity = 8192;
    int m_fd;
    std::filesystem::path m_path;
    std::string m_buffer;
    uint64_t m_bytes_written = 0;
};

}  // namespace velsor::terminal
