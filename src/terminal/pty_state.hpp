#pragma once
// The table of terminal sessions, keyed by the id the page chooses. At most 20
// sessions, ended shells counted, until each is killed or the program exits.

#include "terminal/env_rules.hpp"
#include "terminal/event_gate.hpp"
#include "terminal/pty_session.hpp"
#include "util/result.hpp"

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace velsor::terminal {

inline constexpr size_t kMaxTerminals = 20;

struct SpawnRequest {
    std::string cwd;
    std::string session_id;
    std::optional<std::vector<EnvVar>> env_vars;
};

class PtyState {
public:
    explicit PtyState(std::filesystem::path log_folder = terminal_log_dir());

    EventGate& gate() { return *m_gate; }

    Status spawn(const SpawnRequest& request);
    Status write(const std::string& session_id, std::span<const uint8_t> bytes);
    Status resize(const std::string& session_id, uint16_t cols, uint16_t rows);
    // Hangs the terminal up as a closed window would; the log is closed when the
    // session had input, else deleted. An unknown id is no error.
    void kill(const std::string& session_id);

    // At exit: hangs up every session within one shared bound, leaves the logs
    // unclosed (they list as recovered) and closes the gate.
    void hang_up_all(std::chrono::milliseconds bound);

    // The logs of sessions in the table, which the retention never deletes.
    std::set<std::filesystem::path> live_log_paths() const;
    const std::filesystem::path& log_folder() const { return m_log_folder; }

private:
    std::shared_ptr<PtySession> find(const std::string& session_id) const;

    std::filesystem::path m_log_folder;
    std::shared_ptr<EventGate> m_gate = std::make_shared<EventGate>();
    mutable std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<PtySession>> m_sessions;
};

// Ends the shells of the given sessions: SIGHUP to each session's process
// groups, SIGKILL to each of those groups after a short grace, then waits for the
// shells and for the sessions' threads until `deadline`. True when all ended.
bool hang_up(const std::vector<std::shared_ptr<PtySession>>& sessions, std::chrono::steady_clock::time_point deadline);

}  // namespace velsor::terminal
