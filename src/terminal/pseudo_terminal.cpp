/*
 * Opens a pseudo terminal, starts a shell on it as the leader of its own session, and later finds
 * and signals whatever that session holds. The controlling descriptor has one owner, passed on by
 * moves and closed by the last. A shell's process id doubles as its session id, so the signalling
 * functions need only that number and look up the process groups in /proc. Ending a shell takes
 * hang_up_session, then kill_session for what stayed, then reap_if_exited until it returns true.
 */
#include "terminal/pseudo_terminal.hpp"

#include "util/file_reader.hpp"
#include "util/os_error.hpp"
#include "util/process.hpp"
#include "util/unique_fd.hpp"
#include "util/utf8.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace velsor::terminal {
namespace {

// Reads errno, so it must run straight after the failing call, before anything else can overwrite
// it.
Status system_failure() { return fail(io_error_text(errno)); }

// The session id (field 6 of /proc/PID/stat) and process group (field 5).
bool read_session_and_group(std::string_view pid, pid_t& session, pid_t& group) {
    // A process may end between the listing of /proc and this read; false then just means it is
    // skipped.
    auto read = read_whole_file(std::string("/proc/") + std::string(pid) + "/stat");
    if (!read) return false;
    const std::string& text = *read;
    // The command name in parentheses may itself hold spaces and ')', so the fields are counted
    // from the last ')'. For "42 (a) b) S 1 42 40" the scan starts at " S 1 42 40" and gives group
    // 42 and session 40.
    auto close_paren = text.rfind(')');
    if (close_paren == std::string::npos) return false;
    char state = 0;
    int parent = 0, pgrp = 0, sid = 0;
    if (std::sscanf(text.c_str() + close_paren + 1, " %c %d %d %d", &state, &parent, &pgrp, &sid) != 4) return false;
    session = sid;
    group = pgrp;
    return true;
}

}  // namespace

std::string choose_shell() {
    if (const char* shell = std::getenv("SHELL"); shell && *shell && utf8::is_valid(shell)) return shell;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // An entry too large for the buffer makes the call fail and falls through to /bin/sh. pw_shell
    // points into the buffer, and the returned string is a copy that outlives it.
    if (getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_shell &&
        *found->pw_shell)
        return found->pw_shell;
    return "/bin/sh";
}

std::vector<std::string> shell_environment(char** inherited,
                                           const std::vector<std::pair<std::string, std::string>>& added) {
    // An entry without '=' counts as a name in full, since find then gives npos.
    auto name_of = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
    std::set<std::string_view> replaced;
    for (const auto& [key, value] : added) replaced.insert(key);
    std::vector<std::string> env;
    for (char** e = inherited; e && *e; ++e) {
        std::string_view entry(*e);
        // Inherited entries that `added` names are dropped rather than followed by a second one:
        // with PATH added as /x, "PATH=/bin" goes and only "PATH=/x" remains. An inherited TERM
        // goes in either case, as it describes some other terminal.
        if (replaced.contains(name_of(entry)) || (name_of(entry) == "TERM")) continue;
        env.emplace_back(entry);
    }
    if (!replaced.contains("TERM")) env.emplace_back("TERM=xterm-256color");
    for (const auto& [key, value] : added) env.push_back(key + "=" + value);
    return env;
}

Result<PseudoTerminal> PseudoTerminal::open(uint16_t rows, uint16_t cols) {
    // O_NOCTTY keeps the new terminal from becoming the controlling terminal of this process.
    int fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(system_failure().error());
    char name[128];
    if (::grantpt(fd) != 0 || ::unlockpt(fd) != 0 || ::ptsname_r(fd, name, sizeof name) != 0) {
        // The error is taken before close, which may change errno.
        auto error = system_failure();
        ::close(fd);
        return std::unexpected(error.error());
    }
    // From here the object owns the descriptor, so the early returns below close it through the
    // destructor.
    PseudoTerminal terminal(fd, name);
    VELSOR_TRY(terminal.resize(rows, cols));
    int flags = ::fcntl(fd, F_GETFL);
    // The session thread writes input while holding its input lock and relies on EAGAIN to stop
    // when the terminal is full; a blocking descriptor would stall it there.
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return std::unexpected(system_failure().error());
    return terminal;
}

// The source is left with -1, which its destructor takes as nothing to close.
PseudoTerminal::PseudoTerminal(PseudoTerminal&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_client_path(std::move(other.m_client_path)) {}

PseudoTerminal& PseudoTerminal::operator=(PseudoTerminal&& other) noexcept {
    if (this != &other) {
        // The terminal held until now is closed first, or its descriptor would leak; the self
        // check above keeps it from closing the one it is about to keep.
        if (m_fd >= 0) ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_client_path = std::move(other.m_client_path);
    }
    return *this;
}

PseudoTerminal::~PseudoTerminal() {
    if (m_fd >= 0) ::close(m_fd);
}

// Takes rows before columns, the reverse of PtySession::resize. The kernel tells the terminal's
// foreground group of a changed size with SIGWINCH.
Status PseudoTerminal::resize(uint16_t rows, uint16_t cols) {
    winsize size{};
    size.ws_row = rows;
    size.ws_col = cols;
    if (::ioctl(m_fd, TIOCSWINSZ, &size) != 0) return system_failure();
    return {};
}

Result<pid_t> PseudoTerminal::spawn(const std::string& program, const std::string& cwd,
                                    const std::vector<std::string>& environment) {
    process::Command command;
    command.program = program;
    // A bare name is looked up first; when the lookup finds nothing the name is passed on
    // unchanged, and the start reports the failure.
    if (program.find('/') == std::string::npos)
        if (auto found = process::find_program(program)) command.program = found->string();
    command.cwd = cwd;
    command.environment = environment;
    // Opened here without becoming ours: the child makes it the controlling
    // terminal of its new session.
    UniqueFd client(::open(m_client_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    // The client side is held for this call only: while this process kept it open, the reader
    // would never get the EIO that marks the last holder's end.
    if (client.get() < 0) return std::unexpected(system_failure().error());
    auto pid = process::start_on_terminal(command, client.get());
    if (!pid) return std::unexpected(io_error_text(pid.error().error_number));
    return *pid;
}

namespace {

// The session's groups are read afresh for every signal: a job started since
// the last look has a group of its own.
std::set<pid_t> session_groups(pid_t leader) {
    // The leader's own group is in the set from the start, so it is signalled even when /proc
    // cannot be read.
    std::set<pid_t> groups{leader};
    if (DIR* proc = ::opendir("/proc")) {
        while (dirent* entry = ::readdir(proc)) {
            std::string_view name(entry->d_name);
            if (name.empty() || name.find_first_not_of("0123456789") != std::string_view::npos) continue;
            pid_t session = 0, group = 0;
            // Group 0 must stay out: kill(-0, ...) would signal the caller's own process group.
            if (read_session_and_group(name, session, group) && session == leader && group > 0) groups.insert(group);
        }
        ::closedir(proc);
    }
    return groups;
}

}  // namespace

void hang_up_session(pid_t leader) {
    for (pid_t group : session_groups(leader)) {
        ::kill(-group, SIGHUP);
        ::kill(-group, SIGCONT);
    }
}

void kill_session(pid_t leader) {
    for (pid_t group : session_groups(leader)) ::kill(-group, SIGKILL);
}

// waitpid gives 0 while the child still runs. An error such as ECHILD counts as ended, so asking
// again after the child was reaped, here or on another thread, still returns true.
bool reap_if_exited(pid_t pid) {
    int status = 0;
    pid_t r;
    do r = ::waitpid(pid, &status, WNOHANG);
    while (r < 0 && errno == EINTR);
    return r != 0;
}

}  // namespace velsor::terminal
