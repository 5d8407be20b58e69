#pragma once
// The POSIX side of a terminal session: the pseudo terminal, the shell started
// on it as a session leader, and the hang-up that a closed terminal window gives.

#include "util/result.hpp"

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace velsor::terminal {

// $SHELL when set to non-empty UTF-8, else the passwd entry's shell, else /bin/sh.
std::string choose_shell();

// The inherited environment with `added` set over it, and TERM=xterm-256color
// unless `added` names TERM.
std::vector<std::string> shell_environment(char** inherited, const std::vector<std::pair<std::string, std::string>>& added);

// The controlling side of a pseudo terminal: non-blocking and close-on-exec, so
// no other child inherits it. Closing it hangs up the terminal.
class PseudoTerminal {
public:
    // Error: the system's text.
    static Result<PseudoTerminal> open(uint16_t rows, uint16_t cols);
    PseudoTerminal(PseudoTerminal&& other) noexcept;
    PseudoTerminal& operator=(PseudoTerminal&& other) noexcept;
    ~PseudoTerminal();

    // Starts `program` with no arguments in `cwd` as the leader of a new session
    // whose controlling terminal is this one. Error: the system's text (a start
    // that fails after the fork, such as a missing folder, is reported too).
    Result<pid_t> spawn(const std::string& program, const std::string& cwd, const std::vector<std::string>& environment);

    Status resize(uint16_t rows, uint16_t cols);
    int fd() const { return m_fd; }

private:
    PseudoTerminal(int fd, std::string client_path) : m_fd(fd), m_client_path(std::move(client_path)) {}
    int m_fd = -1;
    std::string m_client_path;
};

// SIGHUP (then SIGCONT, so stopped jobs see it) to every process group of the
// session that `leader` leads, as the kernel does when a terminal goes away.
void hang_up_session(pid_t leader);

// SIGKILL to every process group of that session: what ignored the hang-up
// (nohup, `trap '' HUP`) ends with the terminal all the same.
void kill_session(pid_t leader);

// Reaps the child when it has ended; true once it has (or is no child of ours).
bool reap_if_exited(pid_t pid);

}  // namespace velsor::terminal
