#pragma once
// Child processes started from an argument vector, never through a shell. Each
// child leads a session of its own (so it has no controlling terminal and can
// be killed with everything it started), reads /dev/null unless asked to share
// the program's standard input, and has its output captured whole.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace velsor::process {

enum class Stdin {
    Null,
    Inherit,
    Bytes,  // Command::input, then end of file (run() only)
};

struct Command {
    std::string program;  // a path, or a bare name looked up on PATH
    std::vector<std::string> args;
    std::optional<std::filesystem::path> cwd;
    std::vector<std::pair<std::string, std::string>> env_set;  // added or replaced
    std::vector<std::string> env_remove;
    // Set: exactly these "NAME=value" entries, in place of the program's own
    // environment (env_set and env_remove are then not looked at).
    std::optional<std::vector<std::string>> environment;
    Stdin stdin_mode = Stdin::Null;
    // What the child reads with Stdin::Bytes: a text of any size, where an
    // argument is bounded by the system (about 128 KiB each).
    std::string input;
    // Bytes kept of each output stream; the rest is still read (so the child
    // never stalls on a full pipe) and dropped.
    size_t output_cap = SIZE_MAX;
    // Looked at while run() waits; true kills the whole group as a time-out does.
    std::function<bool()> cancelled;
};

struct Output {
    int exit_code = -1;  // -1 when the child ended by a signal
    int signal = 0;      // the signal that ended it, else 0
    bool timed_out = false;  // the time-out ran out and the group was killed
    bool cancelled = false;  // Command::cancelled said so and the group was killed
    std::string stdout_bytes;
    std::string stderr_bytes;
    bool stdout_capped = false;  // bytes past output_cap were dropped
    bool stderr_capped = false;

    bool success() const { return !timed_out && !cancelled && exit_code == 0; }
};

enum class StartFailure {
    ProgramNotFound,  // no such program on PATH (or at the given path)
    CannotEnterFolder,  // cwd missing or not enterable
    Other,
};

struct StartError {
    StartFailure kind;
    std::string message;  // the operating system's text
    int error_number = 0;  // the errno value behind it
};

// Runs the command to its end, or until `timeout` has passed (strictly more),
// when the child's whole process group is killed. Both pipes are drained while
// waiting, so the child never stalls, and up to output_cap bytes of each are kept.
std::expected<Output, StartError> run(const Command& command, std::optional<std::chrono::milliseconds> timeout);

// A child that lives on after it is started: its standard input and output
// stay open as pipes, its standard error goes to /dev/null, and it leads a
// process group of its own, so closing it ends whatever it started too.
// Every read and write takes a deadline; none of them blocks past it.
class Child {
public:
    enum class IoFailure { TimedOut, Closed, TooLong, Failed };
    struct IoError {
        IoFailure kind;
        std::string message;  // the operating system's text, or a short description
    };
    using Clock = std::chrono::steady_clock;

    static std::expected<Child, StartError> spawn(const Command& command);

    Child(Child&& other) noexcept;
    Child& operator=(Child&& other) noexcept;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child();  // terminate()

    std::expected<void, IoError> write_all(std::string_view bytes, Clock::time_point deadline);
    // The next line without its line feed (the rest of the output when it ends
    // without one). Closed when the output has ended with nothing left.
    std::expected<std::string, IoError> read_line(Clock::time_point deadline, size_t max_bytes);
    // False once the child has exited (it is reaped then).
    bool running();
    // TERM to the whole group, KILL after a second if the leader still runs,
    // then the leader reaped. Safe to call more than once.
    void terminate();
    pid_t pid() const { return m_pid; }

private:
    Child(pid_t pid, int in_fd, int out_fd);
    void release();
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    bool m_reaped = false;
    std::string m_pending;  // bytes read past the last line handed out
    bool m_out_ended = false;
};

// Starts the command on `terminal_fd`, the client side of a pseudo terminal,
// which becomes its standard input, output and error and the controlling
// terminal of the session it leads. The caller reaps it (and hangs up its
// session); kill_all_running() leaves it alone.
std::expected<pid_t, StartError> start_on_terminal(const Command& command, int terminal_fd);

// Starts a helper that nobody waits for (a file opener), reading and writing
// /dev/null; it is reaped in the background when it ends.
std::expected<void, StartError> start_detached(const Command& command);

// Kills the process group of every child that run() is waiting for, and of
// every living Child; the
// waiting calls then return promptly. Used when the application exits.
void kill_all_running();

// The absolute path that a bare program name resolves to on PATH, if any.
std::optional<std::filesystem::path> find_program(const std::string& program);

}  // namespace velsor::process
