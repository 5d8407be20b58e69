#include "terminal/pty_session.hpp"

#include "util/os_error.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cerrno>
#include <cstdio>
#include <thread>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace velsor::terminal {

// Counts the bytes of events the page has not taken yet and wakes the thread;
// delivery reports may come after the session is gone, so they share this alone.
struct PtySession::Wake {
    int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    std::atomic<int64_t> undelivered{0};
    ~Wake() {
        if (fd >= 0) ::close(fd);
    }
    void signal() const {
        uint64_t one = 1;
        (void)!::write(fd, &one, sizeof one);
    }
    void clear() const {
        uint64_t count;
        (void)!::read(fd, &count, sizeof count);
    }
    void delivered(int64_t bytes) {
        int64_t before = undelivered.fetch_sub(bytes);
        if (before > kUndeliveredEventLimit && before - bytes <= kUndeliveredEventLimit) signal();
    }
};

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kFlushPeriod = std::chrono::seconds(2);
// After a stop, what a stray process still writes is sent up to this much.
constexpr int kReadsAfterStop = 64;
// How long a shell whose terminal has ended is waited for, and how often.
constexpr auto kReapBound = std::chrono::seconds(2);
constexpr auto kReapPoll = std::chrono::milliseconds(10);

void trace(const std::string& line) { std::fprintf(stderr, "[pty] %s\n", line.c_str()); }

}  // namespace

PtySession::PtySession(PseudoTerminal terminal, pid_t shell_pid, SessionStart start, std::shared_ptr<EventGate> gate)
    : m_terminal(std::move(terminal)), m_shell_pid(shell_pid), m_id(std::move(start.session_id)),
      m_id_json(nlohmann::json(m_id).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)),
      m_gate(std::move(gate)), m_wake(std::make_shared<Wake>()), m_logger(std::move(start.logger)) {
    if (m_logger) m_log_path = m_logger->path();
    m_log_error = std::move(start.log_error);
}

void PtySession::tell_log_failure(const std::string& error, bool limit_reached) {
    if (m_log_failure_told) return;
    m_log_failure_told = true;
    trace(fmt::format("session log failed: session={}, err={}", m_id, error));
    nlohmann::json told = {{"session_id", m_id}, {"error", error}};
    if (limit_reached) told["limit_reached"] = true;
    m_gate->emit("pty-log-failed", told.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), std::nullopt, {});
}

std::shared_ptr<PtySession> PtySession::start(PseudoTerminal terminal, pid_t shell_pid, SessionStart start,
                                              std::shared_ptr<EventGate> gate) {
    std::shared_ptr<PtySession> session(new PtySession(std::move(terminal), shell_pid, std::move(start), std::move(gate)));
    std::thread([self = session]() mutable {
        self->run();
        self.reset();  // may be the last holder: the log is finished here then
    }).detach();
    return session;
}

PtySession::~PtySession() {
    if (!m_logger) return;
    switch (m_ending.load()) {
    case LogEnding::Close: (void)SessionLogger::close(std::move(m_logger), std::chrono::system_clock::now()); break;
    case LogEnding::Discard: (void)SessionLogger::discard(std::move(m_logger)); break;
    case LogEnding::Keep: m_logger.reset(); break;
    }
}

std::optional<std::filesystem::path> PtySession::log_path() const {
    if (m_log_path.empty()) return std::nullopt;
    return m_log_path;
}

Status PtySession::write(std::span<const uint8_t> bytes) {
    m_has_input.store(true);
    {
        std::lock_guard lock(m_end_mutex);
        if (m_ended) {
            // Nobody drains the queue any more; the terminal answers for itself.
            if (bytes.empty() || ::write(m_terminal.fd(), bytes.data(), bytes.size()) >= 0) return {};
            return fail(fmt::format("Write failed: {}", io_error_text(errno)));
        }
    }
    {
        std::lock_guard lock(m_input_mutex);
        if (m_input.size() - m_input_offset + bytes.size() > kInputQueueLimit) return fail("Write failed: input queue full");
        m_input.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    m_wake->signal();
    return {};
}

Status PtySession::resize(uint16_t cols, uint16_t rows) {
    auto resized = m_terminal.resize(rows, cols);
    if (!resized) return fail(fmt::format("Resize failed: {}", resized.error()));
    return {};
}

void PtySession::request_stop() {
    m_stop.store(true);
    m_wake->signal();
}

bool PtySession::wait_until_ended(Clock::time_point deadline) {
    std::unique_lock lock(m_end_mutex);
    return m_end_signal.wait_until(lock, deadline, [&] { return m_ended; });
}

void PtySession::send_output(std::span<const uint8_t> bytes) {
    // The undelivered count is of the bytes themselves: each costs the page about
    // the same whichever way it travels.
    auto size = static_cast<int64_t>(bytes.size());
    m_wake->undelivered.fetch_add(size);
    std::weak_ptr<Wake> wake = m_wake;
    bool sent = m_gate->emit("pty-data", fmt::format("{{\"session_id\":{}}}", m_id_json),
                             std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), [wake, size] {
                                 if (auto w = wake.lock()) w->delivered(size);
                             });
    if (!sent) m_wake->delivered(size);

    std::lock_guard lock(m_log_mutex);
    if (m_logger) {
        // Past the size cap the page still gets everything; the log stops growing, which is told as a
        // write that fails is.
        if (auto written = m_logger->write(bytes); !written)
            tell_log_failure(written.error(), written.error() == kLogSizeLimitError);
        m_log_dirty = true;
    }
}

void PtySession::drain_input() {
    std::lock_guard lock(m_input_mutex);
    while (m_input_offset < m_input.size()) {
        ssize_t n = ::write(m_terminal.fd(), m_input.data() + m_input_offset, m_input.size() - m_input_offset);
        if (n > 0) {
            m_input_offset += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return;
        trace(fmt::format("input dropped: session={}, err={}", m_id, io_error_text(errno)));
        break;
    }
    m_input.clear();
    m_input_offset = 0;
}

void PtySession::flush_log() {
    std::lock_guard lock(m_log_mutex);
    if (!m_logger || !m_log_flushing || !m_log_dirty) return;
    m_log_dirty = false;
    // After a failed flush nothing flushes periodically; the output still goes in.
    if (auto flushed = m_logger->flush(); !flushed) {
        m_log_flushing = false;
        tell_log_failure(flushed.error());
    }
}

// The shell is gone on its own (`exit`, or it failed): its log is finished
// now, as a kill would finish it, rather than left open to list as recovered.
void PtySession::end_log() {
    std::lock_guard lock(m_log_mutex);
    if (!m_logger) return;
    if (m_has_input.load()) (void)SessionLogger::close(std::move(m_logger), std::chrono::system_clock::now());
    else (void)SessionLogger::discard(std::move(m_logger));
}

void PtySession::run() {
    trace(fmt::format("reader thread started: session={}", m_id));
    if (!m_log_error.empty()) {
        std::lock_guard lock(m_log_mutex);
        tell_log_failure(m_log_error);
    }
    std::array<uint8_t, kReadChunkBytes> buffer;
    auto next_flush = Clock::now() + kFlushPeriod;
    int reads_after_stop = 0;
    bool ended_by_itself = false;
    for (;;) {
        bool stopping = m_stop.load();
        bool reading = stopping || m_wake->undelivered.load() <= kUndeliveredEventLimit;
        bool writing;
        {
            std::lock_guard lock(m_input_mutex);
            writing = m_input_offset < m_input.size();
        }
        // Keys go in while the page is behind too (Ctrl+C most of all). With
        // neither to do the terminal is not polled at all: a hung-up terminal
        // reports POLLHUP whatever is asked, which would spin here.
        short events = static_cast<short>((reading ? POLLIN : 0) | (writing ? POLLOUT : 0));
        pollfd fds[2] = {{events ? m_terminal.fd() : -1, events, 0}, {m_wake->fd, POLLIN, 0}};
        int timeout = 0;
        if (!stopping) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next_flush - Clock::now()).count();
            timeout = static_cast<int>(std::max<int64_t>(left, 0)) + 1;
        }
        int ready = ::poll(fds, 2, timeout);
        if (ready < 0 && errno != EINTR) {
            trace(fmt::format("reader error: session={}, err={}", m_id, io_error_text(errno)));
            break;
        }
        if (fds[1].revents) m_wake->clear();

        if (reading && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            ssize_t n = ::read(m_terminal.fd(), buffer.data(), buffer.size());
            if (n > 0) {
                send_output({buffer.data(), static_cast<size_t>(n)});
                if (stopping && ++reads_after_stop >= kReadsAfterStop) break;
            } else if (n == 0 || errno == EIO) {
                // EIO: the last holder of the terminal's other side is gone.
                trace(fmt::format("reader EOF: session={}", m_id));
                ended_by_itself = !stopping && !m_hung_up.load();
                break;
            } else if (errno != EAGAIN && errno != EINTR) {
                trace(fmt::format("reader error: session={}, err={}", m_id, io_error_text(errno)));
                break;
            } else if (stopping) {
                break;
            }
        } else if (stopping) {
            break;
        }
        // A hung-up terminal takes no input: the write fails and the queue goes.
        if (writing && (fds[0].revents & (POLLOUT | POLLHUP | POLLERR))) drain_input();
        if (Clock::now() >= next_flush) {
            flush_log();
            next_flush = Clock::now() + kFlushPeriod;
        }
    }
    // A shell that ended by itself (`exit`, Ctrl+D) is reaped now rather
    // than left a zombie until its tab closes. Its terminal's end comes as it
    // exits, so the wait is short; one that lives on without its terminal is
    // left to the hang-up when the tab closes.
    if (ended_by_itself) {
        auto until = Clock::now() + kReapBound;
        bool reaped = reap_if_exited(m_shell_pid);
        while (!reaped && Clock::now() < until) {
            std::this_thread::sleep_for(kReapPoll);
            reaped = reap_if_exited(m_shell_pid);
        }
        m_shell_reaped.store(reaped);
    }
    trace(fmt::format("emitting pty-exit: session={}", m_id));
    m_gate->emit("pty-exit", fmt::format("{{\"session_id\":{}}}", m_id_json), std::nullopt, {});
    if (ended_by_itself) end_log();
    else flush_log();
    {
        std::lock_guard lock(m_end_mutex);
        m_ended = true;
    }
    m_end_signal.notify_all();
}

}  // namespace velsor::terminal
