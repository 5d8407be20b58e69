#pragma once
// What the program does around the window loop: the set-up steps before the
// window is ready, the steps on Ready, and the steps on the exit request. The
// subsystems add their steps at start-up (the menu, MCP servers, terminals).

#include "shell/shell.hpp"
#include "util/result.hpp"

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace velsor {

class CommandTable;

class Lifecycle {
public:
    using SetupStep = std::function<Status(shell::Shell&)>;
    using Step = std::function<void(shell::Shell&)>;

    explicit Lifecycle(CommandTable& commands) : m_commands(commands) {}

    void add_setup_step(SetupStep step) { m_setup.push_back(std::move(step)); }
    void add_ready_step(Step step) { m_ready.push_back(std::move(step)); }
    // Run in the order added; each is bounded by its owner and never vetoes the exit.
    void add_exit_step(Step step) { m_exit.push_back(std::move(step)); }

    // The exit steps, unless they ran already, for a loop that ended without an
    // exit request; `gone` stands for the window, which no longer exists.
    void run_exit_steps_once(shell::Shell& gone);

    // The first failing step's error ends set-up (the shell reports it).
    Status run_setup(shell::Shell& shell);
    // Ready: the ready steps. Exit request: the exit steps, then the command
    // lanes stop and every child process still running is killed.
    void on_run_event(shell::Shell& shell, shell::RunEvent event);

private:
    CommandTable& m_commands;
    std::vector<SetupStep> m_setup;
    std::vector<Step> m_ready;
    std::vector<Step> m_exit;
    std::atomic<bool> m_exit_ran{false};
};

}  // namespace velsor
