/*
 * Keeps the table of live terminals by session id and carries out the page's requests on them:
 * start, input, resize, kill, and the hang-up of all. One mutex guards the table; a lookup hands
 * out a shared pointer, so a session stays valid for its caller even when another thread removes
 * it meanwhile. Ending takes a session out of the table first and then, without the lock, signals
 * its processes, reaps the shell and stops its thread. The log ending is carried out when the last
 * holder lets go.
 */
#include "terminal/pty_state.hpp"

#include "terminal/provider_secrets.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <thread>

#include <csignal>

extern char** environ;

namespace velsor::terminal {
namespace {

using Clock = std::chrono::steady_clock;
// The time between the hang-up and SIGKILL, in which shells and jobs can end on their own.
constexpr auto kHangUpGrace = std::chrono::milliseconds(100);
// The pause between two looks at the shells, and also the least time each session's thread is
// given to end.
constexpr auto kPoll = std::chrono::milliseconds(20);

void trace(const std::string& line) { std::fprintf(stderr, "[pty] %s\n", line.c_str()); }

// Why a shell cannot start in `cwd`, in words the user can act on; nothing
// when the folder is there (the shell's own failure then tells the rest).
std::optional<std::string> folder_problem(const std::string& cwd) {
    // With no folder named there is nothing to check.
    if (cwd.empty()) return std::nullopt;
    std::error_code ec;
    const auto kind = std::filesystem::status(cwd, ec).type();
    // Tested without looking at ec, which may be set for a missing path too. Other failures, such
    // as a parent folder that may not be searched, give nothing here and are left to the start
    // itself.
    if (kind == std::filesystem::file_type::not_found)
        return fmt::format("the folder {} no longer exists: it was moved, renamed or deleted. Open the folder where "
                           "it now lies, then open a terminal again.",
                           cwd);
    if (!ec && kind != std::filesystem::file_type::directory) return fmt::format("{} is not a folder.", cwd);
    return std::nullopt;
}

}  // namespace

PtyState::PtyState(std::filesystem::path log_folder) : m_log_folder(std::move(log_folder)) {}

// Returns a shared pointer and drops the lock, so a slow write or resize on one session does not
// hold up the others.
std::shared_ptr<PtySession> PtyState::find(const std::string& session_id) const {
    std::lock_guard lock(m_mutex);
    auto it = m_sessions.find(session_id);
    return it == m_sessions.end() ? nullptr : it->second;
}

Status PtyState::spawn(const SpawnRequest& request) {
    trace(fmt::format("spawn: session={}, cwd={}", request.session_id, request.cwd));
    // Held to the end of the function: the count and the duplicate check must still be true when
    // the session is stored, or two requests with one id could both start a shell. Other calls
    // that use the table wait meanwhile.
    std::lock_guard lock(m_mutex);
    if (m_sessions.size() >= kMaxTerminals) return fail(fmt::format("Maximum {} terminals allowed", kMaxTerminals));
    if (m_sessions.contains(request.session_id)) return fail("Session already exists");

    // The variables and the folder are checked before a terminal is opened, so a refused request
    // leaves no process and no log behind.
    std::vector<std::pair<std::string, std::string>> added;
    if (!request.env_vars) {
        trace("no env vars provided");
    } else {
        trace(fmt::format("injecting {} env vars", request.env_vars->size()));
        for (const auto& var : *request.env_vars) {
            VELSOR_TRY(check_env_var_name(var.key));
            // The shell would otherwise run with the marker text as the credential.
            if (secrets::is_protected_marker(var.value))
                return fail(fmt::format("Cannot read the protected value of '{}'; enter it again in the provider", var.key));
            // Only the name is traced, since the value may be a credential.
            trace(fmt::format("env var: {}", var.key));
            if (!var.key.empty()) added.emplace_back(var.key, var.value);
        }
    }

    if (auto problem = folder_problem(request.cwd)) return fail(fmt::format("Failed to spawn shell: {}", *problem));

    // A starting size of 24 rows by 80 columns, which holds until resize is called.
    auto terminal = PseudoTerminal::open(24, 80);
    if (!terminal) return fail(fmt::format("Failed to create PTY: {}", terminal.error()));
    trace("openpty ok");
    SessionStart start{request.session_id, request.cwd, choose_shell(), shell_environment(environ, added), nullptr};
    trace(fmt::format("shell={}", start.shell));
    auto pid = terminal->spawn(start.shell, request.cwd, start.environment);
    if (!pid) return fail(fmt::format("Failed to spawn shell: {}", pid.error()));
    trace("child spawned");

    // The log is opened only once the shell has started, so a failed start does not open one.
    auto logger = SessionLogger::open(m_log_folder, request.session_id, session_provider_label(request.env_vars),
                                      request.cwd, std::chrono::system_clock::now());
    // Without a log the session still runs, and the page is told.
    if (logger) start.logger = std::move(*logger);
    else start.log_error = logger.error();
    // The session takes over the terminal and the shell here, and its thread may already be
    // sending output before this function returns.
    m_sessions[request.session_id] = PtySession::start(std::move(*terminal), *pid, std::move(start), m_gate);
    trace(fmt::format("session stored: {}", request.session_id));
    return {};
}

Status PtyState::write(const std::string& session_id, std::span<const uint8_t> bytes) {
    auto session = find(session_id);
    if (!session) return fail("Session not found");
    return session->write(bytes);
}

Status PtyState::resize(const std::string& session_id, uint16_t cols, uint16_t rows) {
    trace(fmt::format("resize: session={}, cols={}, rows={}", session_id, cols, rows));
    auto session = find(session_id);
    if (!session) return fail("Session not found");
    return session->resize(cols, rows);
}

// An unknown id is ignored, so a second kill of the same session does nothing. The caller is
// blocked for at least the 100 ms grace, and for about 2 s when something will not end.
void PtyState::kill(const std::string& session_id) {
    trace(fmt::format("kill: session={}", session_id));
    std::shared_ptr<PtySession> session;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_sessions.find(session_id);
        if (it == m_sessions.end()) return;
        // Taken out under the lock and ended outside it, so the other terminals keep working
        // during the wait and the id is free for a new session at once.
        session = std::move(it->second);
        m_sessions.erase(it);
    }
    // Set before the hang-up, since the log is finished by whichever holder lets go last. A log
    // the session thread has already finished is not touched again.
    session->set_log_ending(session->has_input() ? LogEnding::Close : LogEnding::Discard);
    hang_up({session}, Clock::now() + std::chrono::seconds(2));
    trace(fmt::format("child killed: {}", session_id));
}

// Ends all sessions against one shared deadline. No log ending is set here, so a log still open
// keeps the ending it has, which is Keep by default.
void PtyState::hang_up_all(std::chrono::milliseconds bound) {
    std::vector<std::shared_ptr<PtySession>> sessions;
    {
        std::lock_guard lock(m_mutex);
        for (auto& [id, session] : m_sessions) {
            std::fprintf(stderr, "[cleanup] killing PTY session: %s\n", id.c_str());
            sessions.push_back(std::move(session));
        }
        // The loop moved the pointers out and left null ones in the table; clearing it under the
        // same lock keeps other callers from meeting them.
        m_sessions.clear();
    }
    if (!hang_up(sessions, Clock::now() + bound)) std::fprintf(stderr, "[cleanup] wait timed out for PTY sessions\n");
    // Closed only after the wait, so that threads which ended in time have already sent their
    // "pty-exit".
    m_gate->close();
}

// A session whose shell ended by itself stays in the table until it is killed, so its log path is
// still listed here.
std::set<std::filesystem::path> PtyState::live_log_paths() const {
    std::lock_guard lock(m_mutex);
    std::set<std::filesystem::path> paths;
    for (const auto& [id, session] : m_sessions)
        if (auto path = session->log_path()) paths.insert(*path);
    return paths;
}

// Each step is done for all sessions before the next begins, so five terminals share one grace of
// 100 ms instead of taking 500 ms. True only when each shell was reaped and each thread ended in
// time.
bool hang_up(const std::vector<std::shared_ptr<PtySession>>& sessions, Clock::time_point deadline) {
    for (const auto& s : sessions) s->mark_hung_up();
    // A reaped shell's id names its session's jobs only while no other
    // process has it: while any of them lives the id is not given out again.
    // Taken by a new process (another tab's shell), it is that one's.
    auto ours = [](const std::shared_ptr<PtySession>& s) { return !s->shell_reaped() || ::kill(s->shell_pid(), 0) != 0; };
    for (const auto& s : sessions)
        if (ours(s)) hang_up_session(s->shell_pid());
    std::this_thread::sleep_for(kHangUpGrace);
    for (const auto& s : sessions)
        if (ours(s)) kill_session(s->shell_pid());
    // The shells first: their reaping must not wait on an output thread.
    std::vector<bool> reaped(sessions.size(), false);
    // Looks at least once even when the deadline has passed: with a bound of 50 ms the grace alone
    // overruns it, yet shells that have ended are still reaped.
    for (;;) {
        bool all = true;
        for (size_t i = 0; i < sessions.size(); ++i) {
            // A shell its own session thread has reaped is no child any more, which reap_if_exited
            // also reports as true.
            if (!reaped[i]) reaped[i] = reap_if_exited(sessions[i]->shell_pid());
            all = all && reaped[i];
        }
        if (all || Clock::now() >= deadline) break;
        std::this_thread::sleep_for(kPoll);
    }
    // A stray process may still hold the terminal: the threads stop regardless.
    for (const auto& s : sessions) s->request_stop();
    bool ended = true;
    // The wait stands left of && so that it runs for each session, even after one has timed out.
    // Past the deadline each still gets 20 ms to see the stop request.
    for (const auto& s : sessions) ended = s->wait_until_ended(std::max(deadline, Clock::now() + kPoll)) && ended;
    for (bool r : reaped) ended = ended && r;
    return ended;
}

}  // namespace velsor::terminal
