#pragma once
// One live terminal: the pseudo terminal, its shell, its log, and the one
// thread that serves them. The thread reads the shell's output in pieces of at
// most 4096 bytes, sends each to the page as "pty-data" before it goes to the
// log, writes queued input as the terminal takes it, flushes the log every 2 s
// and sends one "pty-exit" after the last output. It stops reading while more
// than 4 MiB of its events wait undelivered, so a fast program blocks on its
// terminal instead of filling memory; input still goes in meanwhile. A shell
// that ends by itself has its log finished then (closed, or deleted when it
// never had input), as a kill would.

#include "terminal/event_gate.hpp"
#include "terminal/pseudo_terminal.hpp"
#include "terminal/session_logger.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

namespace velsor::terminal {

inline constexpr size_t kReadChunkBytes = 4096;
// Output bytes sent but not yet taken by the page: enough for the window's
// calls in flight to go full while the page holds its backlog, so its
// terminal never runs dry waiting for reads to start again (as serve mode's
// number text about 16 MB).
inline constexpr int64_t kUndeliveredEventLimit = 4 << 20;
inline constexpr size_t kInputQueueLimit = 16u << 20;

// What becomes of the log once nothing holds the session any more.
enum class LogEnding { Keep, Close, Discard };

struct SessionStart {
    std::string session_id;
    std::string cwd;
    std::string shell;
    std::vector<std::string> environment;
    std::unique_ptr<SessionLogger> logger;  // none: the session runs unlogged
    std::string log_error;                  // why there is none, told to the page
};

class PtySession : public std::enable_shared_from_this<PtySession> {
public:
    // Takes over the terminal and the started shell and starts the thread.
    static std::shared_ptr<PtySession> start(PseudoTerminal terminal, pid_t shell_pid, SessionStart start,
                                             std::shared_ptr<EventGate> gate);
    // Carries out the log ending, exactly once, whichever holder lets go last.
    ~PtySession();

    // Queues the bytes for the shell. Error: "Write failed: {}".
    Status write(std::span<const uint8_t> bytes);
    Status resize(uint16_t cols, uint16_t rows);

    bool has_input() const { return m_has_input.load(); }
    pid_t shell_pid() const { return m_shell_pid; }
    // The shell ended by itself and was reaped: its id may name another process since.
    bool shell_reaped() const { return m_shell_reaped.load(); }
    std::optional<std::filesystem::path> log_path() const;
    void set_log_ending(LogEnding ending) { m_ending.store(ending); }

    // Said before the shell is signalled: the end of its output is then no
    // shell ending by itself, and the log is left to the log ending.
    void mark_hung_up() { m_hung_up.store(true); }
    // The thread sends what is readable at once, then "pty-exit", and ends.
    void request_stop();
    // True once the thread has ended, waiting until `deadline` at most.
    bool wait_until_ended(std::chrono::steady_clock::time_point deadline);

    struct Wake;  // the thread's wake-up, shared with delivery reports

private:
    PtySession(PseudoTerminal terminal, pid_t shell_pid, SessionStart start, std::shared_ptr<EventGate> gate);
    void run();
    void send_output(std::span<const uint8_t> bytes);
    void drain_input();
    void flush_log();
    void end_log();
    // "pty-log-failed" {session_id, error, limit_reached?}, once: the session
    // runs on, its log no longer holds what it shows; `limit_reached` when the
    // log is at its size cap rather than failing. m_log_mutex is held (or no
    // thread runs yet).
    void tell_log_failure(const std::string& error, bool limit_reached = false);

    PseudoTerminal m_terminal;
    pid_t m_shell_pid;
    std::string m_id;
    std::string m_id_json;
    std::shared_ptr<EventGate> m_gate;
    std::shared_ptr<Wake> m_wake;

    mutable std::mutex m_log_mutex;
    std::unique_ptr<SessionLogger> m_logger;
    std::filesystem::path m_log_path;
    bool m_log_dirty = false;
    bool m_log_flushing = true;
    bool m_log_failure_told = false;
    std::string m_log_error;
    std::atomic<LogEnding> m_ending{LogEnding::Keep};

    std::mutex m_input_mutex;
    std::string m_input;
    size_t m_input_offset = 0;

    std::atomic<bool> m_has_input{false};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_hung_up{false};
    std::atomic<bool> m_shell_reaped{false};
    std::mutex m_end_mutex;
    std::condition_variable m_end_signal;
    bool m_ended = false;
};

}  // namespace velsor::terminal
