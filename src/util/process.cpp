/*
 * Starts child processes with fork and exec and follows them to their end. run, start_on_terminal,
 * start_detached and Child::spawn all go through start_process, which puts the child into a new
 * session and learns over a close-on-exec pipe whether exec worked. run then collects both outputs
 * in one loop until the child ends, time runs out or the caller cancels, while a Child keeps its
 * pipes for write_all and read_line until terminate. Children of these two kinds stand in a
 * mutex-guarded set, through which kill_all_running reaches them.
 */
#include "util/process.hpp"

#include "util/unique_fd.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace velsor::process {
namespace {

using Clock = std::chrono::steady_clock;

// How long output may keep arriving after the child itself has ended (from
// descendants that still hold the pipes) before those are killed too.
constexpr auto kDrainAfterExit = std::chrono::seconds(2);
// Also about the longest that run takes to notice an exit, a time-out or a cancellation while the
// pipes are quiet.
constexpr auto kPollInterval = std::chrono::milliseconds(50);

std::mutex g_running_mutex;
// Children started as Start::Watched. Each pid is also a group id, because the child calls setsid,
// so kill with the negative pid reaches the whole group.
std::set<pid_t> g_running;

void register_running(pid_t pid) {
    std::lock_guard lock(g_running_mutex);
    g_running.insert(pid);
}

void unregister_running(pid_t pid) {
    std::lock_guard lock(g_running_mutex);
    g_running.erase(pid);
}

std::string os_text(int error) { return std::strerror(error); }

StartError start_error(StartFailure kind, int error) { return StartError{kind, os_text(error), error}; }

// What the child reports through the close-on-exec pipe when it cannot exec.
struct ChildFailure {
    int stage;  // 1: chdir, 2: exec, 3: set-up
    int error;
};

bool make_pipe(UniqueFd& read_end, UniqueFd& write_end) {
    int fds[2];
    // Close-on-exec is set as the pipe is made, so a child that another thread starts at the same
    // moment does not carry an end through its exec and hold back end of file.
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    read_end.reset(fds[0]);
    write_end.reset(fds[1]);
    return true;
}

std::vector<std::string> build_environment(const Command& command) {
    if (command.environment) return *command.environment;
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        // The search starts at 1, so an entry that begins with "=" keeps that sign as part of its
        // name.
        auto eq = entry.find('=', 1);
        std::string_view name = entry.substr(0, eq == std::string_view::npos ? entry.size() : eq);
        bool dropped = false;
        for (const auto& r : command.env_remove) dropped = dropped || name == r;
        // A name that env_set replaces is left out here and appended below; otherwise the child
        // could find the inherited value first.
        for (const auto& [k, v] : command.env_set) dropped = dropped || name == k;
        if (!dropped) env.emplace_back(entry);
    }
    for (const auto& [k, v] : command.env_set) env.push_back(k + "=" + v);
    return env;
}

// Appends everything readable now, up to `cap` bytes in all (the rest is read
// and dropped); false at end of file or on a read error.
bool drain(int fd, std::string& into, size_t cap, bool& capped) {
    char buffer[65536];
    // Bounded, so that a writer outside the killed group cannot keep one call reading.
    for (int reads = 0; reads < 64; ++reads) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            // With a cap of 10 and 8 bytes held, room is 2: a read of 5 bytes keeps 2, drops 3 and
            // sets capped.
            const size_t room = cap > into.size() ? cap - into.size() : 0;
            const size_t kept = std::min(room, static_cast<size_t>(n));
            into.append(buffer, kept);
            capped = capped || kept < static_cast<size_t>(n);
            // A short read means the pipe was empty at that moment, so the extra read that would
            // only give EAGAIN is spared.
            if (static_cast<size_t>(n) < sizeof buffer) return true;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        return false;
    }
    // After 64 full reads (4 MiB) the stream is still open, so the caller is told to come back for
    // more.
    return true;
}

void fill_status(Output& out, int status) {
    if (WIFEXITED(status)) {
        out.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        out.exit_code = -1;
        out.signal = WTERMSIG(status);
    }
}

}  // namespace

std::optional<std::filesystem::path> find_program(const std::string& program) {
    if (program.empty()) return std::nullopt;
    if (program.find('/') != std::string::npos) {
        // A path is returned as it was given, not made absolute.
        if (::access(program.c_str(), X_OK) == 0) return std::filesystem::path(program);
        return std::nullopt;
    }
    const char* path_env = std::getenv("PATH");
    std::string_view dirs = path_env ? path_env : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        auto colon = dirs.find(':');
        std::string dir(dirs.substr(0, colon));
        // An empty PATH entry, as in "/bin::/usr/bin", stands for the current folder by old
        // convention.
        if (dir.empty()) dir = ".";
        std::filesystem::path candidate = std::filesystem::path(dir) / program;
        std::error_code ec;
        // For a folder X_OK means that it may be entered, so a folder with the program's name has
        // to be passed over explicitly.
        if (::access(candidate.c_str(), X_OK) == 0 && !std::filesystem::is_directory(candidate, ec)) {
            // A relative PATH entry has to be resolved now, because the child changes its folder
            // before exec.
            return std::filesystem::absolute(candidate, ec);
        }
        if (colon == std::string_view::npos) break;
        dirs.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

namespace {

// Decides who reaps the child, and with that whether its pid enters g_running.
enum class Start {
    Watched,    // registered for kill_all_running() until it is reaped
    Terminal,   // stdin_fd is a terminal that becomes the child's controlling one; the caller reaps it
    Detached,   // nobody waits for it: it is reaped in the background
};

// Forks and executes the command with the given descriptors as its standard
// input, output and error (stdin_fd -1: the program's own), in a session of
// its own.
std::expected<pid_t, StartError> start_process(const Command& command, int stdin_fd, int stdout_fd, int stderr_fd,
                                               Start start = Start::Watched) {
    // A path is run as it is, so that a file without its execute bit reads
    // as "Permission denied" rather than as missing.
    auto program = command.program.find('/') != std::string::npos
                       ? std::optional<std::filesystem::path>(command.program)
                       : find_program(command.program);
    if (!program) {
        return std::unexpected(start_error(StartFailure::ProgramNotFound, ENOENT));
    }

    // Everything the child needs is prepared before fork: after it, only
    // async-signal-safe calls are allowed.
    std::vector<std::string> env_strings = build_environment(command);
    // These pointers lead into env_strings, which must not change from here on; execve needs the
    // null pointer as the end mark. The same holds for argv and arg_strings.
    std::vector<char*> envp;
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string program_text = program->string();
    std::vector<std::string> arg_strings;
    // The child sees the name as the command gave it, while execve gets the resolved path.
    arg_strings.push_back(command.program);
    arg_strings.insert(arg_strings.end(), command.args.begin(), command.args.end());
    std::vector<char*> argv;
    for (auto& s : arg_strings) argv.push_back(s.data());
    argv.push_back(nullptr);
    const bool has_cwd = command.cwd.has_value();
    std::string cwd_text = has_cwd ? command.cwd->string() : std::string();

    // A successful exec closes the child's write end, so the parent reads end of file; a failed
    // set-up sends one ChildFailure instead.
    UniqueFd fail_read, fail_write;
    if (!make_pipe(fail_read, fail_write)) return std::unexpected(start_error(StartFailure::Other, errno));

    pid_t pid = ::fork();
    if (pid < 0) return std::unexpected(start_error(StartFailure::Other, errno));
    if (pid == 0) {
        // errno is stored before write can change it. The record is far smaller than PIPE_BUF, so
        // it arrives in one piece, and _exit leaves out the exit handlers and buffered output
        // copied from the parent.
        auto fail = [&](int stage) {
            ChildFailure f{stage, errno};
            [[maybe_unused]] auto w = ::write(fail_write.get(), &f, sizeof f);
            ::_exit(127);
        };
        // Besides making the group that kill aims at, this makes the child a session leader
        // without a terminal, which TIOCSCTTY below requires.
        if (::setsid() < 0) fail(3);
        // The signal mask survives exec too, so a signal blocked in the forking thread would stay
        // blocked in the new program.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        // An ignored signal stays ignored across exec (the program ignores
        // SIGPIPE): every child starts with the default dispositions.
        struct sigaction plain{};
        plain.sa_handler = SIG_DFL;
        // The call fails for SIGKILL and SIGSTOP, whose dispositions cannot be changed, so its
        // result is not looked at.
        for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &plain, nullptr);
        if (start == Start::Terminal && ::ioctl(stdin_fd, TIOCSCTTY, 0) != 0) fail(3);
        if (stdin_fd >= 0 && ::dup2(stdin_fd, STDIN_FILENO) < 0) fail(3);
        if (::dup2(stdout_fd, STDOUT_FILENO) < 0) fail(3);
        if (::dup2(stderr_fd, STDERR_FILENO) < 0) fail(3);
        // Descriptors the program holds (sockets, other pipes) must not leak into the child.
        ::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
        // Comes before execve, so a relative program path with a slash is looked up from the new
        // folder.
        if (has_cwd && ::chdir(cwd_text.c_str()) != 0) fail(1);
        ::execve(program_text.c_str(), argv.data(), envp.data());
        // Reached only when execve failed, as it does not return otherwise.
        fail(2);
    }

    if (start == Start::Watched) register_running(pid);
    // While the parent held this end itself, the read below would never see end of file after a
    // successful exec.
    fail_write.reset();

    ChildFailure failure{};
    ssize_t got;
    do {
        got = ::read(fail_read.get(), &failure, sizeof failure);
    } while (got < 0 && errno == EINTR);
    if (got == static_cast<ssize_t>(sizeof failure)) {
        int status = 0;
        // The child has only _exit left, so the wait is short. It is reaped here because the
        // caller gets an error and no pid.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (start == Start::Watched) unregister_running(pid);
        if (failure.stage == 1) {
            return std::unexpected(start_error(StartFailure::CannotEnterFolder, failure.error));
        }
        // Other exec errors, such as EACCES for a file without its execute bit, go to Other with
        // their own text.
        if (failure.stage == 2 && failure.error == ENOENT) {
            return std::unexpected(start_error(StartFailure::ProgramNotFound, failure.error));
        }
        return std::unexpected(start_error(StartFailure::Other, failure.error));
    }
    if (start == Start::Detached) {
        // Without this wait the ended helper would stay a zombie for as long as the program runs.
        std::thread([pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    }
    return pid;
}

}  // namespace

// The loop ends when the child has exited and both outputs are closed, on a time-out or
// cancellation, or when descendants still hold a pipe more than two seconds after the exit. A
// failing exit code or a signal is still returned as an Output; StartError means that the program
// was not started.
std::expected<Output, StartError> run(const Command& command, std::optional<std::chrono::milliseconds> timeout) {
    UniqueFd out_read, out_write, err_read, err_write;
    if (!make_pipe(out_read, out_write) || !make_pipe(err_read, err_write)) {
        return std::unexpected(start_error(StartFailure::Other, errno));
    }
    UniqueFd null_in;
    if (command.stdin_mode == Stdin::Null) {
        null_in.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        if (null_in.get() < 0) return std::unexpected(start_error(StartFailure::Other, errno));
    }
    auto started_pid = start_process(command, null_in.get(), out_write.get(), err_write.get());
    if (!started_pid) return std::unexpected(started_pid.error());
    const pid_t pid = *started_pid;
    // The child has its own copies now. If these write ends stayed open here, the pipes would
    // never come to end of file.
    out_write.reset();
    err_write.reset();
    null_in.reset();

    ::fcntl(out_read.get(), F_SETFL, O_NONBLOCK);
    ::fcntl(err_read.get(), F_SETFL, O_NONBLOCK);

    Output out;
    const auto started = Clock::now();
    std::optional<Clock::time_point> exited_at;
    bool exited = false;
    bool out_open = true, err_open = true;

    auto kill_group = [&] { ::kill(-pid, SIGKILL); };
    const size_t cap = command.output_cap;
    auto drain_out = [&] { return drain(out_read.get(), out.stdout_bytes, cap, out.stdout_capped); };
    auto drain_err = [&] { return drain(err_read.get(), out.stderr_bytes, cap, out.stderr_capped); };

    // Once both outputs are closed the child is usually a moment from its end:
    // waited for in steps that start short, so a quick run is not held a whole interval.
    std::chrono::microseconds exit_wait{500};
    while (!exited || out_open || err_open) {
        pollfd fds[2];
        nfds_t n = 0;
        if (out_open) fds[n++] = {out_read.get(), POLLIN, 0};
        if (err_open) fds[n++] = {err_read.get(), POLLIN, 0};
        if (n > 0) {
            ::poll(fds, n, static_cast<int>(kPollInterval.count()));
        } else {
            ::usleep(static_cast<useconds_t>(exit_wait.count()));
            // The steps grow from 500 microseconds to 1000, 2000 and so on up to 32000, then stay
            // at the 50 ms limit.
            exit_wait = std::min<std::chrono::microseconds>(exit_wait * 2, kPollInterval);
        }
        // Both pipes are tried each round whatever poll said: they do not block, an empty one
        // gives EAGAIN, and a closed one shows as end of file.
        if (out_open && !drain_out()) out_open = false;
        if (err_open && !drain_err()) err_open = false;

        if (!exited) {
            int status = 0;
            pid_t r = ::waitpid(pid, &status, WNOHANG);
            if (r == pid) {
                fill_status(out, status);
                exited = true;
                exited_at = Clock::now();
            } else if (r < 0 && errno != EINTR) {
                // The child can no longer be waited for; make sure it is gone.
                kill_group();
                exited = true;
                exited_at = Clock::now();
            }
        }
        const auto now = Clock::now();
        const bool timed_out = timeout && now - started > *timeout;
        // The time-out is looked at first, and cancelled() is then not even called, so timed_out
        // and cancelled are never both set.
        if (timed_out || (command.cancelled && command.cancelled())) {
            kill_group();
            // A child that had already exited keeps the status stored above; its pid cannot be
            // waited for a second time.
            if (!exited) {
                int status = 0;
                while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
                }
                fill_status(out, status);
            }
            // The group is dead; what is left in the pipes is bounded by their size.
            drain_out();
            drain_err();
            out.timed_out = timed_out;
            out.cancelled = !timed_out;
            break;
        }
        // The child's own exit status stands and neither flag is set, so a leftover background
        // process does not turn a success into a failure. Output read so far is kept.
        if (exited && exited_at && now - *exited_at > kDrainAfterExit) {
            kill_group();
            break;
        }
    }
    // Both breaks and the normal end of the loop lead here, by which time the child has been
    // waited for.
    unregister_running(pid);
    return out;
}

// The descriptor stays the caller's to close; the child works on copies of it.
std::expected<pid_t, StartError> start_on_terminal(const Command& command, int terminal_fd) {
    return start_process(command, terminal_fd, terminal_fd, terminal_fd, Start::Terminal);
}

// Success only says that exec went through; how the helper ends is not reported. Both null
// descriptors are closed on return, since the child has its own.
std::expected<void, StartError> start_detached(const Command& command) {
    UniqueFd null_in(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    UniqueFd null_out(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    if (null_in.get() < 0 || null_out.get() < 0) return std::unexpected(start_error(StartFailure::Other, errno));
    auto pid = start_process(command, null_in.get(), null_out.get(), null_out.get(), Start::Detached);
    if (!pid) return std::unexpected(pid.error());
    return {};
}

// Sends the signal but reaps nobody: that stays with run and Child, which also take their pids out
// of the set. The mutex keeps the set from changing during the loop.
void kill_all_running() {
    std::lock_guard lock(g_running_mutex);
    for (pid_t pid : g_running) ::kill(-pid, SIGKILL);
}

// Of the command only the program, arguments, folder and environment count here; stdin_mode,
// output_cap and cancelled are not looked at. The child's ends of the pipes close on return, so
// the end of its output can be seen.
std::expected<Child, StartError> Child::spawn(const Command& command) {
    UniqueFd in_read, in_write, out_read, out_write;
    if (!make_pipe(in_read, in_write) || !make_pipe(out_read, out_write)) {
        return std::unexpected(start_error(StartFailure::Other, errno));
    }
    UniqueFd null_err(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    if (null_err.get() < 0) return std::unexpected(start_error(StartFailure::Other, errno));
    auto pid = start_process(command, in_read.get(), out_write.get(), null_err.get());
    if (!pid) return std::unexpected(pid.error());
    ::fcntl(in_write.get(), F_SETFL, O_NONBLOCK);
    ::fcntl(out_read.get(), F_SETFL, O_NONBLOCK);
    // release() hands both descriptors over to the Child, which closes them from now on.
    return Child(*pid, in_write.release(), out_read.release());
}

Child::Child(pid_t pid, int in_fd, int out_fd) : m_pid(pid), m_in(in_fd), m_out(out_fd) {}

// The source is left with -1 for its pid and descriptors, so its destructor neither signals nor
// closes what now belongs here.
Child::Child(Child&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1)),
      m_in(std::exchange(other.m_in, -1)),
      m_out(std::exchange(other.m_out, -1)),
      m_reaped(std::exchange(other.m_reaped, true)),
      m_pending(std::move(other.m_pending)),
      m_out_ended(other.m_out_ended) {}

Child& Child::operator=(Child&& other) noexcept {
    if (this != &other) {
        // The child held so far is ended before its fields are overwritten, which can take about a
        // second if it does not react to SIGTERM.
        release();
        m_pid = std::exchange(other.m_pid, -1);
        m_in = std::exchange(other.m_in, -1);
        m_out = std::exchange(other.m_out, -1);
        m_reaped = std::exchange(other.m_reaped, true);
        m_pending = std::move(other.m_pending);
        m_out_ended = other.m_out_ended;
    }
    return *this;
}

Child::~Child() { release(); }

void Child::release() {
    terminate();
    if (m_in >= 0) ::close(m_in);
    if (m_out >= 0) ::close(m_out);
    // With -1 in both, a second call closes nothing.
    m_in = m_out = -1;
}

namespace {

// Cuts a wait to at most 1000 ms: 2500 ms left gives 1000, and a deadline already past gives 0.
// The callers loop, so a shortened wait only means another look.
int poll_wait_ms(Child::Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Child::Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1000));
}

}  // namespace

// The deadline is looked at only when the pipe is full, so bytes that fit go out even after it. On
// an error part of the bytes may already be written, and the caller is not told how many.
std::expected<void, Child::IoError> Child::write_all(std::string_view bytes, Clock::time_point deadline) {
    while (!bytes.empty()) {
        ssize_t n = ::write(m_in, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // With SIGPIPE ignored by the program, a child that has closed its input shows up here as
        // EPIPE.
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            return std::unexpected(IoError{IoFailure::Failed, os_text(errno)});
        }
        if (Clock::now() >= deadline) return std::unexpected(IoError{IoFailure::TimedOut, "timed out"});
        pollfd fd{m_in, POLLOUT, 0};
        ::poll(&fd, 1, poll_wait_ms(deadline));
    }
    return {};
}

// Serves from m_pending first, so several lines that came in one read are handed out by later
// calls without touching the pipe. After a time-out the partial line stays there, and the next
// call goes on with it.
std::expected<std::string, Child::IoError> Child::read_line(Clock::time_point deadline, size_t max_bytes) {
    size_t searched = 0;
    for (;;) {
        auto newline = m_pending.find('\n', searched);
        if (newline != std::string::npos) {
            // A line of exactly max_bytes still passes. A longer one is not removed from
            // m_pending, so calling again with the same limit fails again.
            if (newline > max_bytes) return std::unexpected(IoError{IoFailure::TooLong, "line too long"});
            std::string line = m_pending.substr(0, newline);
            m_pending.erase(0, newline + 1);
            return line;
        }
        // What has been searched holds no line feed, so a long line that comes in pieces is not
        // scanned again from its start.
        searched = m_pending.size();
        if (m_pending.size() > max_bytes) return std::unexpected(IoError{IoFailure::TooLong, "line too long"});
        if (m_out_ended) {
            if (m_pending.empty()) return std::unexpected(IoError{IoFailure::Closed, "closed"});
            // Hands out the unfinished rest once; the next call finds m_pending empty and reports
            // Closed.
            return std::exchange(m_pending, std::string());
        }
        char buffer[8192];
        ssize_t n = ::read(m_out, buffer, sizeof buffer);
        if (n > 0) {
            m_pending.append(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n == 0) {
            // Goes round once more instead of returning, so that bytes still in m_pending are
            // delivered before Closed.
            m_out_ended = true;
            continue;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            return std::unexpected(IoError{IoFailure::Failed, os_text(errno)});
        }
        // A descendant may hold the pipe open after the child itself has
        // ended; nothing more is coming from the child then.
        if (!running()) {
            m_out_ended = true;
            continue;
        }
        // Checked only after a read found nothing, so a deadline already past still returns a line
        // that is ready.
        if (Clock::now() >= deadline) return std::unexpected(IoError{IoFailure::TimedOut, "timed out"});
        pollfd fd{m_out, POLLIN, 0};
        ::poll(&fd, 1, poll_wait_ms(deadline));
    }
}

// More than a query: the call that sees the exit reaps the child, drops its status and unregisters
// its pid. A waitpid error other than EINTR counts as ended too.
bool Child::running() {
    if (m_pid < 0 || m_reaped) return false;
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(m_pid, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == 0) return true;
    m_reaped = true;
    unregister_running(m_pid);
    return false;
}

void Child::terminate() {
    if (m_pid < 0) return;
    if (!m_reaped) {
        ::kill(-m_pid, SIGTERM);
        // Up to about a hundred looks, 10 ms apart; running() reaps the leader as soon as it has
        // ended, which cuts the wait short.
        const auto give_up = Clock::now() + std::chrono::seconds(1);
        while (running() && Clock::now() < give_up) ::usleep(10'000);
    }
    // Whatever the leader started is killed too, also when the leader itself
    // went quietly; the group id stays reserved while any member lives.
    ::kill(-m_pid, SIGKILL);
    // Still unset only when the leader outlived that second; after SIGKILL the blocking wait is
    // short.
    if (!m_reaped) {
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_reaped = true;
        unregister_running(m_pid);
    }
    // Marks the object as finished: later calls return at once and do not signal an id that the
    // system may have given to another process.
    m_pid = -1;
}

}  // namespace velsor::process
