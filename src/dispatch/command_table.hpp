#pragma once
// The dispatcher: finds a command by its exact name, decodes its arguments,
// runs its handler on the command's lane and answers the call exactly once.
//
// Lanes: a direct command runs one at a time in arrival order on the shared
// dispatch lane (never the window's thread), a task on a pool that grows while
// every worker is busy. A subsystem whose commands may wait long (Git on the
// network, an index of a large folder, a keyring prompt) or must keep their
// order apart from the rest (terminals) names a serial lane of its own when it
// binds them; a lane is one thread, made at the first bind that names it.

#include "dispatch/arguments.hpp"
#include "dispatch/command_register.hpp"
#include "dispatch/managed_states.hpp"
#include "runtime/command_reply.hpp"
#include "runtime/executor.hpp"
#include "util/json_text.hpp"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <vector>
#include <string>

namespace velsor::shell {
class Shell;
}

namespace velsor {

struct CommandContext {
    shell::Shell* shell;  // the application handle; set for every command that takes one
    StateRegistry& states;
    // Starts work that outlives the command (transcripts, memories) on the
    // task pool; false once the application is shutting down.
    std::function<bool(std::function<void()>)> run_in_background = {};
};

// Returns the compact JSON text of the result, or the error text.
using CommandHandler = std::function<Result<std::string>(CommandContext&, const Arguments&)>;

class CommandTable {
public:
    CommandTable(StateRegistry& states, std::function<shell::Shell*()> shell_lookup, size_t max_task_workers = 32);
    ~CommandTable();
    CommandTable(const CommandTable&) = delete;
    CommandTable& operator=(const CommandTable&) = delete;

    // Adds a subsystem's commands to the register (see CommandRegister::declare).
    void declare(std::span<const CommandSpec> specs) { m_register.declare(specs); }
    void declare(const CommandSpec& spec) { m_register.declare(spec); }
    const CommandRegister& command_register() const { return m_register; }

    // Gives a declared command its handler, run on the spec's serial lane or,
    // without one, on the shared lane of its kind. Throws for an undeclared
    // name or a second handler (programming errors found at start-up). Binding
    // happens while the subsystems install themselves, before the first call.
    void bind(std::string_view name, CommandHandler handler);
    bool has_handler(std::string_view name) const;

    // The reader of the record arguments declared with this record name,
    // supplied by the subsystem that owns the record.
    void set_record_decoder(std::string_view record, RecordDecoder decoder);

    // True when `name` is a command with a handler; the reply is then called
    // exactly once, later, from the command's lane. False for any other name
    // (the caller answers "Command {} not found"); the reply is not called.
    bool dispatch_command(std::string name, nlohmann::json payload, CommandReply reply);
    // The same with the payload read on the command's lane: a large body is
    // parsed there, in the lane's order, not on the thread that took the call.
    // A payload that cannot be read rejects the call with its error text.
    using PayloadSource = std::function<Result<nlohmann::json>()>;
    bool dispatch_command(std::string name, PayloadSource payload, CommandReply reply);

    // The argument object of a call from its body text (empty for none), read by
    // the program's one strict JSON reader as the body comes in; the arguments
    // that `command` declares as bytes are read straight into a byte string,
    // never a JSON value per byte. Safe to call from any thread once the
    // subsystems are installed.
    Result<nlohmann::json> read_call_body(std::string_view command, const json_text::TextSource& body) const;

    // Runs `work` on the task pool, not tied to any call; false once stopped.
    bool post_background(std::function<void()> work);

    // Stops taking calls: waiting calls are answered with an error, running
    // ones finish. Later calls are answered with the same error.
    void begin_shutdown();
    // Waits for the running handlers; false when some still run after `timeout`.
    bool join_for(std::chrono::milliseconds timeout);

private:
    struct Entry {
        const CommandSpec* spec;
        CommandHandler handler;
        SerialQueue* lane;  // null: the task pool
    };
    void run(const Entry& entry, const PayloadSource& payload, const CommandReply& reply);
    SerialQueue& lane_named(std::string_view name);

    StateRegistry& m_states;
    std::function<shell::Shell*()> m_shell_lookup;
    CommandRegister m_register;
    std::map<std::string, Entry, std::less<>> m_entries;
    RecordDecoders m_records;
    std::atomic<bool> m_stopping{false};
    // Stopped and joined in the order made; the shared dispatch lane first.
    std::vector<std::pair<std::string, std::unique_ptr<SerialQueue>>> m_lanes;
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
