/*
 * Runs the registered steps in the order added; one atomic flag, shared by the exit request and
 * run_exit_steps_once, lets the exit steps start only once.
 */
#include "dispatch/lifecycle.hpp"

#include "dispatch/command_table.hpp"
#include "util/process.hpp"

namespace velsor {

Status Lifecycle::run_setup(shell::Shell& shell) {
    for (auto& step : m_setup) VELSOR_TRY(step(shell));
    return {};
}

void Lifecycle::on_run_event(shell::Shell& shell, shell::RunEvent event) {
    switch (event) {
    case shell::RunEvent::Ready:
        for (auto& step : m_ready) step(shell);
        break;
    case shell::RunEvent::ExitRequested:
        // exchange returns the previous value, so a repeated request skips only the steps.
        if (!m_exit_ran.exchange(true)) {
            for (auto& step : m_exit) step(shell);
        }
        m_commands.begin_shutdown();
        process::kill_all_running();
        break;
    }
}

void Lifecycle::run_exit_steps_once(shell::Shell& gone) {
    if (m_exit_ran.exchange(true)) return;
    for (auto& step : m_exit) step(gone);
}

}  // namespace velsor
