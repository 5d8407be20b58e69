#pragma once
// The dispatcher: finds a command by its exact name, decodes its arguments,
// runs its handler on the command's lane and answers the call exactly once.
//
// Lanes: direct commands run one at a time in arrival order on the dispatch
// thread (never the window's thread); git_* and setup_ssh_key, which may wait
// a minute on the network, have a serial lane of their own; task commands run
// on a pool that grows while every worker is busy; ai_cancel_chat and
// shell_confirm_response have a lane of their own so that they run however
// many tasks wait.

#include "lib/arguments.hpp"
#include "lib/command_register.hpp"
#include "lib/executor.hpp"
#include "lib/managed_states.hpp"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <string>

namespace velsor::shell {
class Shell;
}

namespace velsor {

struct CommandContext {
    shell::Shell* shell;  // the application handle; set for every command that takes one
    StateRegistry& states;
};

// Returns the compact JSON text of the result, or the error text.
using CommandHandler = std::function<Result<std::string>(CommandContext&, const Arguments&)>;

// Receives the one answer of a call: the compact JSON text, or the error text.
using ReplyFn = std::function<void(Result<std::string>)>;

class CommandTable {
public:
    CommandTable(StateRegistry& states, std::function<shell::Shell*()> shell_lookup, size_t max_task_workers = 32);
    ~CommandTable();
    CommandTable(const CommandTable&) = delete;
    CommandTable& operator=(const CommandTable&) = delete;

    // Gives a registered command its handler; throws for an unknown name or a
    // second handler (programming errors found at start-up).
    void bind(std::string_view name, CommandHandler handler);
    bool has_handler(std::string_view name) const;

    // True when `name` is a command with a handler; the reply is then called
    // exactly once, later, from the command's lane. False for any other name
    // (the caller answers "Command {} not found"); the reply is not called.
    bool dispatch_command(std::string name, nlohmann::json payload, ReplyFn reply);

    // Stops taking calls: waiting calls are answered with an error, running
    // ones finish. Later calls are answered with the same error.
    void begin_shutdown();
    // Waits for the running handlers; false when some still run after `timeout`.
    bool join_for(std::chrono::milliseconds timeout);

private:
    struct Entry {
        const CommandSpec* spec;
        CommandHandler handler;
    };
    void run(const Entry& entry, const nlohmann::json& payload, const ReplyFn& reply);

    StateRegistry& m_states;
    std::function<shell::Shell*()> m_shell_lookup;
    std::map<std::string, Entry, std::less<>> m_entries;
    std::atomic<bool> m_stopping{false};
    SerialQueue m_dispatch{"velsor-dispatch"};
    SerialQueue m_git{"velsor-git"};
    SerialQueue m_control{"velsor-control"};
    TaskPool m_tasks;
};

// The compact JSON text of a value; a value the writer refuses (text that is
// not UTF-8) gives the writer's message as the error.
template <typename Json>
Result<std::string> write_json(const Json& value) {
    try {
        return value.dump();
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

inline Result<std::string> json_reply(const Result<nlohmann::ordered_json>& result) {
    if (!result) return fail(result.error());
    return write_json(*result);
}

inline constexpr std::string_view kExitingText = "The application is shutting down";

}  // namespace velsor
