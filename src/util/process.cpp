#include "util/process.hpp"

#include "util/unique_fd.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <set>

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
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
constexpr auto kPollInterval = std::chrono::milliseconds(50);

std::mutex g_running_mutex;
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

// What the child reports through the close-on-exec pipe when it cannot exec.
struct ChildFailure {
    int stage;  // 1: chdir, 2: exec, 3: set-up
    int error;
};

bool make_pipe(UniqueFd& read_end, UniqueFd& write_end) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    read_end.reset(fds[0]);
    write_end.reset(fds[1]);
    return true;
}

std::vector<std::string> build_environment(const Command& command) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        auto eq = entry.find('=', 1);
        std::string_view name = entry.substr(0, eq == std::string_view::npos ? entry.size() : eq);
        bool dropped = false;
        for (const auto& r : command.env_remove) dropped = dropped || name == r;
        for (const auto& [k, v] : command.env_set) dropped = dropped || name == k;
        if (!dropped) env.emplace_back(entry);
    }
    for (const auto& [k, v] : command.env_set) env.push_back(k + "=" + v);
    return env;
}

// Appends everything readable now; false at end of file or on a read error.
bool drain(int fd, std::string& into) {
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, static_cast<size_t>(n));
            if (static_cast<size_t>(n) < sizeof buffer) return true;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        return false;
    }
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
        if (::access(program.c_str(), X_OK) == 0) return std::filesystem::path(program);
        return std::nullopt;
    }
    const char* path_env = std::getenv("PATH");
    std::string_view dirs = path_env ? path_env : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        auto colon = dirs.find(':');
        std::string dir(dirs.substr(0, colon));
        if (dir.empty()) dir = ".";
        std::filesystem::path candidate = std::filesystem::path(dir) / program;
        std::error_code ec;
        if (::access(candidate.c_str(), X_OK) == 0 && !std::filesystem::is_directory(candidate, ec)) {
            return std::filesystem::absolute(candidate, ec);
        }
        if (colon == std::string_view::npos) break;
        dirs.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

std::expected<Output, StartError> run(const Command& command, std::optional<std::chrono::milliseconds> timeout) {
    auto program = find_program(command.program);
    if (!program) {
        return std::unexpected(StartError{StartFailure::ProgramNotFound, os_text(ENOENT)});
    }

    // Everything the child needs is prepared before fork: after it, only
    // async-signal-safe calls are allowed.
    std::vector<std::string> env_strings = build_environment(command);
    std::vector<char*> envp;
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string program_text = program->string();
    std::vector<std::string> arg_strings;
    arg_strings.push_back(command.program);
    arg_strings.insert(arg_strings.end(), command.args.begin(), command.args.end());
    std::vector<char*> argv;
    for (auto& s : arg_strings) argv.push_back(s.data());
    argv.push_back(nullptr);
    const bool has_cwd = command.cwd.has_value();
    std::string cwd_text = has_cwd ? command.cwd->string() : std::string();

    UniqueFd out_read, out_write, err_read, err_write, fail_read, fail_write;
    if (!make_pipe(out_read, out_write) || !make_pipe(err_read, err_write) || !make_pipe(fail_read, fail_write)) {
        return std::unexpected(StartError{StartFailure::Other, os_text(errno)});
    }
    UniqueFd null_in;
    if (command.stdin_mode == Stdin::Null) {
        null_in.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        if (null_in.get() < 0) return std::unexpected(StartError{StartFailure::Other, os_text(errno)});
    }

    pid_t pid = ::fork();
    if (pid < 0) return std::unexpected(StartError{StartFailure::Other, os_text(errno)});
    if (pid == 0) {
        auto fail = [&](int stage) {
            ChildFailure f{stage, errno};
            [[maybe_unused]] auto w = ::write(fail_write.get(), &f, sizeof f);
            ::_exit(127);
        };
        ::setsid();
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGQUIT, SIGCHLD}) ::signal(sig, SIG_DFL);
        if (null_in.get() >= 0 && ::dup2(null_in.get(), STDIN_FILENO) < 0) fail(3);
        if (::dup2(out_write.get(), STDOUT_FILENO) < 0) fail(3);
        if (::dup2(err_write.get(), STDERR_FILENO) < 0) fail(3);
        // Descriptors the program holds (sockets, other pipes) must not leak into the child.
        ::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
        if (has_cwd && ::chdir(cwd_text.c_str()) != 0) fail(1);
        ::execve(program_text.c_str(), argv.data(), envp.data());
        fail(2);
    }

    register_running(pid);
    out_write.reset();
    err_write.reset();
    fail_write.reset();
    null_in.reset();

    ChildFailure failure{};
    ssize_t got;
    do {
        got = ::read(fail_read.get(), &failure, sizeof failure);
    } while (got < 0 && errno == EINTR);
    if (got == static_cast<ssize_t>(sizeof failure)) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        unregister_running(pid);
        if (failure.stage == 1) {
            return std::unexpected(StartError{StartFailure::CannotEnterFolder, os_text(failure.error)});
        }
        if (failure.stage == 2 && failure.error == ENOENT) {
            return std::unexpected(StartError{StartFailure::ProgramNotFound, os_text(failure.error)});
        }
        return std::unexpected(StartError{StartFailure::Other, os_text(failure.error)});
    }

    ::fcntl(out_read.get(), F_SETFL, O_NONBLOCK);
    ::fcntl(err_read.get(), F_SETFL, O_NONBLOCK);

    Output out;
    const auto started = Clock::now();
    std::optional<Clock::time_point> exited_at;
    bool exited = false;
    bool out_open = true, err_open = true;

    auto kill_group = [&] { ::kill(-pid, SIGKILL); };

    while (!exited || out_open || err_open) {
        pollfd fds[2];
        nfds_t n = 0;
        if (out_open) fds[n++] = {out_read.get(), POLLIN, 0};
        if (err_open) fds[n++] = {err_read.get(), POLLIN, 0};
        if (n > 0) {
            ::poll(fds, n, static_cast<int>(kPollInterval.count()));
        } else {
            ::usleep(static_cast<useconds_t>(std::chrono::microseconds(kPollInterval).count()));
        }
        if (out_open && !drain(out_read.get(), out.stdout_bytes)) out_open = false;
        if (err_open && !drain(err_read.get(), out.stderr_bytes)) err_open = false;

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
        if (timeout && now - started > *timeout) {
            kill_group();
            if (!exited) {
                int status = 0;
                while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
                }
                fill_status(out, status);
            }
            drain(out_read.get(), out.stdout_bytes);
            drain(err_read.get(), out.stderr_bytes);
            out.timed_out = true;
            break;
        }
        if (exited && exited_at && now - *exited_at > kDrainAfterExit) {
            kill_group();
            break;
        }
    }
    unregister_running(pid);
    return out;
}

void kill_all_running() {
    std::lock_guard lock(g_running_mutex);
    for (pid_t pid : g_running) ::kill(-pid, SIGKILL);
}

}  // namespace velsor::process
