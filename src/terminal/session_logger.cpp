/*
 * Records one terminal session to a file through an 8192-byte memory buffer over a raw descriptor.
 * open creates the file and writes the header straight to it; write then gathers output and passes
 * it on when the buffer would overflow. A logger ends in one of three ways: close adds the closing
 * line and drops the write bits, discard removes the file, and plain destruction writes what is
 * buffered with no closing line. The object owns the descriptor, and its destructor closes it in
 * all three cases.
 */
#include "terminal/session_logger.hpp"

#include "util/os_error.hpp"
#include "util/data_dir.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velsor::terminal {
namespace {

std::tm utc_parts(SystemTime time) {
    // floor rounds towards the past, so times before 1970 split properly too: half a second before
    // the epoch becomes second -1, and rfc3339_utc adds the fraction .500 to it.
    std::time_t seconds = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(time));
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    return parts;
}

bool is_name_byte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

Status create_failure(int error) { return fail(fmt::format("Failed to create log file: {}", io_error_text(error))); }

}  // namespace

std::filesystem::path terminal_log_dir() { return product_dir() / "terminal-logs"; }

std::string rfc3339_utc(SystemTime time) {
    auto seconds = std::chrono::floor<std::chrono::seconds>(time);
    auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(time - seconds).count();
    std::tm t = utc_parts(time);
    std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                                   t.tm_hour, t.tm_min, t.tm_sec);
    if (nanos != 0) {
        // Picks the shortest width that loses no digits: 250,000,000 ns gives ".250", 250,500,000
        // ns gives ".250500" and 1 ns gives ".000000001".
        if (nanos % 1'000'000 == 0) text += fmt::format(".{:03}", nanos / 1'000'000);
        else if (nanos % 1'000 == 0) text += fmt::format(".{:06}", nanos / 1'000);
        else text += fmt::format(".{:09}", nanos);
    }
    return text + "+00:00";
}

std::string sanitize_log_header_value(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        if (c == '\n') out += ' ';
        else if (c != '\r') out += c;
    }
    return out;
}

std::string log_name_stem(std::string_view session_id, SystemTime started) {
    std::tm t = utc_parts(started);
    std::string stem = fmt::format("{:04}{:02}{:02}-{:02}{:02}{:02}-", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                                   t.tm_hour, t.tm_min, t.tm_sec);
    // The cut and the replacement work on bytes, so a two-byte letter turns into two underscores:
    // "ab/é1" becomes "ab___1".
    for (unsigned char c : session_id.substr(0, 8)) stem += is_name_byte(c) ? static_cast<char>(c) : '_';
    return stem;
}

SessionLogger::SessionLogger(int fd, std::filesystem::path path) : m_fd(fd), m_path(std::move(path)) {
    m_buffer.reserve(kBufferCapacity);
}

SessionLogger::~SessionLogger() {
    if (m_fd < 0) return;
    (void)empty_buffer();
    ::fsync(m_fd);
    ::close(m_fd);
}

Result<std::unique_ptr<SessionLogger>> SessionLogger::open(const std::filesystem::path& folder,
                                                           std::string_view session_id,
                                                           const std::optional<std::string>& provider,
                                                           std::string_view cwd, SystemTime now) {
    // An error here can be dropped because mkdir then fails for the missing parent and reports it.
    std::error_code ignored;
    std::filesystem::create_directories(folder.parent_path(), ignored);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(create_failure(errno).error());

    std::string stem = log_name_stem(session_id, now);
    int fd = -1;
    std::filesystem::path path;
    for (int attempt = 1; fd < 0; ++attempt) {
        path = folder / (attempt == 1 ? stem + ".log" : fmt::format("{}-{}.log", stem, attempt));
        // O_EXCL makes a taken name fail with EEXIST, so two sessions of the same second whose ids
        // share the first 8 bytes never write to one file. Only EEXIST leads to the next suffix;
        // other errors end the loop at once.
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && (errno != EEXIST || attempt >= 10'000)) return std::unexpected(create_failure(errno).error());
    }
    // From here the logger owns the descriptor, so the early return on a failed header write still
    // closes it.
    std::unique_ptr<SessionLogger> logger(new SessionLogger(fd, path));

    std::string header = fmt::format("# version: 1\n# session: {}\n# started: {}\n# provider: {}\n# cwd: {}\n\n",
                                     sanitize_log_header_value(session_id), rfc3339_utc(now),
                                     sanitize_log_header_value(provider.value_or("")), sanitize_log_header_value(cwd));
    VELSOR_TRY(logger->write_out(header));
    // write_out does not count, so the header is entered by hand to make the cap cover it.
    logger->m_bytes_written = header.size();
    return logger;
}

Status SessionLogger::write_out(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(m_fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(io_error_text(errno));
        }
        // write may take only part of the bytes; the view shrinks by that part and the loop sends
        // the rest.
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return {};
}

Status SessionLogger::empty_buffer() {
    std::string pending;
    // The buffer is emptied before writing, so after a failure halfway a later call does not
    // repeat bytes already in the file; the unwritten rest is dropped. The swap leaves no reserved
    // storage behind, hence the new reserve.
    pending.swap(m_buffer);
    m_buffer.reserve(kBufferCapacity);
    return write_out(pending);
}

Status SessionLogger::write(std::span<const uint8_t> bytes) {
    // Tested before anything is stored, so a refusal changes neither count nor buffer. With
    // 10,485,700 bytes counted, 60 more fit exactly and 61 are refused.
    if (m_bytes_written + bytes.size() > kMaxLogBytes) return fail(std::string(kLogSizeLimitError));
    std::string_view chunk(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // Older bytes must leave first to keep the output in order. With 8000 buffered, a 300-byte
    // chunk empties the buffer and then waits in it, while a 9000-byte chunk goes directly to the
    // file.
    if (m_buffer.size() + chunk.size() > kBufferCapacity) {
        VELSOR_TRY(empty_buffer());
        if (chunk.size() >= kBufferCapacity) {
            VELSOR_TRY(write_out(chunk));
            m_bytes_written += chunk.size();
            return {};
        }
    }
    m_buffer.append(chunk);
    m_bytes_written += chunk.size();
    return {};
}

Status SessionLogger::flush() {
    VELSOR_TRY(empty_buffer());
    if (::fsync(m_fd) != 0) return fail(io_error_text(errno));
    return {};
}

Status SessionLogger::close(std::unique_ptr<SessionLogger> logger, SystemTime now) {
    // Appended to the buffer directly, past the check in write, so a log at its cap still gets its
    // closing line.
    logger->m_buffer += fmt::format("\n# closed: {}\n", rfc3339_utc(now));
    Status status = logger->flush();
    struct stat st{};
    // Runs even when the flush failed, and turns 0600 into 0400. The caller gets the flush's
    // status only.
    if (::fstat(logger->m_fd, &st) == 0) ::fchmod(logger->m_fd, st.st_mode & ~static_cast<mode_t>(0222));
    return status;
}

Status SessionLogger::discard(std::unique_ptr<SessionLogger> logger) {
    (void)logger->empty_buffer();
    // Device and inode are taken while the descriptor is open, to be compared later with whatever
    // the name denotes then.
    struct stat own{};
    bool known = ::fstat(logger->m_fd, &own) == 0;
    // Copied because the reset below destroys the member.
    std::filesystem::path path = logger->m_path;
    logger.reset();
    struct stat now{};
    if (::lstat(path.c_str(), &now) != 0) return {};  // already gone
    // Someone else's file under the same name stays.
    if (!known || now.st_dev != own.st_dev || now.st_ino != own.st_ino) return {};
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fail(io_error_text(errno));
    return {};
}

}  // namespace velsor::terminal
