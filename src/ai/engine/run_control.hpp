#pragma once
// Reaching into a running chat from outside: the stop button's cancel flags,
// and the one pending question of the shell tool to the user.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace velsor::shell {
class Shell;
}

namespace velsor::ai {

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

// One flag per session id, the flag of that session's latest run. Entries
// stay for the whole run of the program.
class AiCancelRegistry {
public:
    // A fresh flag for a new run, replacing the session's earlier one.
    CancelFlag start_run(const std::string& session_id);
    // Raises the session's flag; false when the session never ran.
    bool cancel(const std::string& session_id);

private:
    std::mutex m_mutex;
    std::map<std::string, CancelFlag, std::less<>> m_flags;
};

enum class ConfirmOutcome { Approved, Denied, Closed, TimedOut };

inline constexpr std::chrono::seconds kConfirmTimeout{60};

class ShellConfirmState {
public:
    // Asks the page with "shell-confirm" {command, id} (and "kind" when it is
    // not empty, for what is not a shell command) and waits for the answer to
    // this very question. A newer question closes this one; the lock is never
    // held while waiting.
    ConfirmOutcome ask(shell::Shell& shell, const std::string& command,
                       std::chrono::milliseconds timeout = kConfirmTimeout, std::string_view kind = {});
    // Answers the pending question. With `request_id`, an answer meant for
    // another question is dropped, so a late click never approves a newer command.
    void respond(bool approved, const std::optional<std::string>& request_id);

private:
    struct Question {
        std::string id;
        std::mutex mutex;
        std::condition_variable changed;
        std::optional<bool> answer;
        bool closed = false;
    };
    static void settle(Question& question, std::optional<bool> answer);

    std::mutex m_mutex;
    std::shared_ptr<Question> m_pending;
    uint64_t m_next_id = 1;
};

}  // namespace velsor::ai
