/*
 * Takes command calls by name and runs their handlers on four lanes, so that slow work in one does
 * not hold up the others. bind fills the table, dispatch_command posts a job to the lane its spec
 * calls for, and run decodes the arguments there, calls the handler and replies. Queued jobs point
 * back into the table, so it must outlive them.
 */
#include "lib/command_table.hpp"

#include <fmt/format.h>

#include <stdexcept>

namespace velsor {
namespace {

enum class Lane { Dispatch, Git, Control, Tasks };

// The two Control commands are tasks by kind but get their own lane, so they need not wait for a
// worker behind the very chat or command they are meant to reach.
Lane lane_of(const CommandSpec& spec) {
    if (spec.kind == RunKind::Task) {
        if (spec.name == "ai_cancel_chat" || spec.name == "shell_confirm_response") return Lane::Control;
        return Lane::Tasks;
    }
    if (spec.name.starts_with("git_") || spec.name == "setup_ssh_key") return Lane::Git;
    return Lane::Dispatch;
}

bool takes_app_handle(const CommandSpec& spec) {
    for (const auto& arg : spec.args) {
        if (arg.type == ArgType::AppHandle) return true;
    }
    return false;
}

}  // namespace

CommandTable::CommandTable(StateRegistry& states, std::function<shell::Shell*()> shell_lookup, size_t max_task_workers)
    : m_states(states), m_shell_lookup(std::move(shell_lookup)), m_tasks(max_task_workers) {}

CommandTable::~CommandTable() { begin_shutdown(); }

// Both throws mean a mistake in the registration code, not in a call.
void CommandTable::bind(std::string_view name, CommandHandler handler) {
    const CommandSpec* spec = find_command_spec(name);
    if (!spec) throw std::logic_error(fmt::format("{} is not a command", name));
    if (m_entries.contains(name)) throw std::logic_error(fmt::format("{} has a handler already", name));
    m_entries.emplace(std::string(name), Entry{spec, std::move(handler)});
}

bool CommandTable::has_handler(std::string_view name) const { return m_entries.find(name) != m_entries.end(); }

// False means no such command or no handler, and `reply` has not been called; true means this
// table takes care of the reply.
bool CommandTable::dispatch_command(std::string name, nlohmann::json payload, ReplyFn reply) {
    if (!find_command_spec(name)) return false;
    auto it = m_entries.find(name);
    if (it == m_entries.end()) return false;
    if (m_stopping) {
        reply(fail(std::string(kExitingText)));
        return true;
    }
    const Entry* entry = &it->second;
    // Shared because both closures of the job need it: one runs the command, the other refuses it
    // with the exiting text.
    auto shared_reply = std::make_shared<ReplyFn>(std::move(reply));
    Job job{
        [this, entry, payload = std::move(payload), shared_reply] { run(*entry, payload, *shared_reply); },
        [shared_reply] { (*shared_reply)(fail(std::string(kExitingText))); },
    };
    switch (lane_of(*entry->spec)) {
    case Lane::Dispatch: m_dispatch.post(std::move(job)); break;
    case Lane::Git: m_git.post(std::move(job)); break;
    case Lane::Control: m_control.post(std::move(job)); break;
    case Lane::Tasks: m_tasks.post(std::move(job)); break;
    }
    return true;
}

void CommandTable::run(const Entry& entry, const nlohmann::json& payload, const ReplyFn& reply) {
    const CommandSpec& spec = *entry.spec;
    auto args = decode_arguments(spec.name, spec.args, payload);
    if (!args) {
        reply(fail(std::move(args.error())));
        return;
    }
    CommandContext context{m_shell_lookup ? m_shell_lookup() : nullptr, m_states};
    // Only commands that declare an app handle are refused; the other handlers may find
    // context.shell null.
    if (takes_app_handle(spec) && !context.shell) {
        reply(fail("The window is not running"));
        return;
    }
    Result<std::string> result;
    try {
        result = entry.handler(context, *args);
    } catch (const std::exception& e) {
        // Exceptions end inside the handler's unit; this only keeps the call answered.
        result = fail(e.what());
    }
    reply(std::move(result));
}

void CommandTable::begin_shutdown() {
    // Set before the lanes stop, so later calls are refused at once.
    m_stopping = true;
    m_dispatch.stop();
    m_git.stop();
    m_control.stop();
    m_tasks.stop();
}

// All lanes share one deadline: with 500 ms, if the first takes 300, the second has 200 left.
bool CommandTable::join_for(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    auto left = [&] {
        auto d = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        return d.count() > 0 ? d : std::chrono::milliseconds(0);
    };
    bool all = m_dispatch.join_for(left());
    // join_for stands left of && so that it runs even when an earlier lane timed out.
    all = m_git.join_for(left()) && all;
    all = m_control.join_for(left()) && all;
    all = m_tasks.join_for(left()) && all;
    return all;
}

}  // namespace velsor
