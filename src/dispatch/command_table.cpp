/*
 * Carries a call from its command name to its reply. bind() pairs a declared spec with a handler
 * and a queue; dispatch_command() posts a job there, and run() later reads the payload, decodes
 * the arguments, calls the handler and answers. The register, entries and decoders are read
 * without a lock, so they must be filled before the first call. At shutdown, begin_shutdown()
 * comes first and join_for() then waits.
 */
#include "dispatch/command_table.hpp"

#include "util/json_text.hpp"

#include <fmt/format.h>

#include <memory>
#include <stdexcept>

namespace velsor {
namespace {

constexpr std::string_view kDispatchLane = "dispatch";

bool takes_app_handle(const CommandSpec& spec) {
    for (const auto& arg : spec.args) {
        if (arg.type == ArgType::AppHandle) return true;
    }
    return false;
}

}  // namespace

CommandTable::CommandTable(StateRegistry& states, std::function<shell::Shell*()> shell_lookup, size_t max_task_workers)
    : m_states(states), m_shell_lookup(std::move(shell_lookup)), m_tasks(max_task_workers) {
    // Made before any bind, so the shared lane is first in m_lanes and is stopped and joined
    // first.
    lane_named(kDispatchLane);
}

SerialQueue& CommandTable::lane_named(std::string_view name) {
    for (auto& [lane_name, queue] : m_lanes) {
        if (lane_name == name) return *queue;
    }
    // Entries keep raw pointers to the queues; the unique_ptr keeps each queue in place when the
    // vector grows.
    m_lanes.emplace_back(std::string(name), std::make_unique<SerialQueue>(fmt::format("velsor-{}", name)));
    return *m_lanes.back().second;
}

CommandTable::~CommandTable() { begin_shutdown(); }

void CommandTable::bind(std::string_view name, CommandHandler handler) {
    const CommandSpec* spec = m_register.find(name);
    if (!spec) throw std::logic_error(fmt::format("{} is not a command", name));
    if (m_entries.contains(name)) throw std::logic_error(fmt::format("{} has a handler already", name));
    SerialQueue* queue = nullptr;
    // A named lane wins over the kind, so even a Task runs serially there. A Task without a lane
    // keeps the null queue, which means the pool.
    if (!spec->lane.empty()) queue = &lane_named(spec->lane);
    else if (spec->kind == RunKind::Direct) queue = &lane_named(kDispatchLane);
    m_entries.emplace(std::string(name), Entry{spec, std::move(handler), queue});
}

void CommandTable::set_record_decoder(std::string_view record, RecordDecoder decoder) {
    m_records.set(record, std::move(decoder));
}

bool CommandTable::has_handler(std::string_view name) const { return m_entries.find(name) != m_entries.end(); }

bool CommandTable::dispatch_command(std::string name, nlohmann::json payload, CommandReply reply) {
    // Copies of the source share this one value. The first read moves it out, so the source can be
    // read only once.
    auto shared = std::make_shared<nlohmann::json>(std::move(payload));
    return dispatch_command(std::move(name), PayloadSource([shared]() -> Result<nlohmann::json> { return std::move(*shared); }),
                            std::move(reply));
}

bool CommandTable::dispatch_command(std::string name, PayloadSource payload, CommandReply reply) {
    if (!m_register.find(name)) return false;
    auto it = m_entries.find(name);
    if (it == m_entries.end()) return false;
    // Checked after the name, so an unknown command still returns false during shutdown and its
    // reply stays untouched.
    if (m_stopping) {
        reply.reject(std::string(kExitingText));
        return true;
    }
    // The job may hold this pointer because map nodes do not move and entries are not erased.
    const Entry* entry = &it->second;
    Job job{
        [this, entry, payload = std::move(payload), reply]() mutable { run(*entry, std::move(payload), reply); },
        [reply] { reply.reject(std::string(kExitingText)); },
    };
    if (entry->lane) entry->lane->post(std::move(job));
    else m_tasks.post(std::move(job));
    return true;
}

void CommandTable::run(const Entry& entry, const PayloadSource& read_payload, const CommandReply& reply) {
    const CommandSpec& spec = *entry.spec;
    // An empty source counts as an object without keys, so a command without required arguments
    // still runs.
    auto payload = read_payload ? read_payload() : Result<nlohmann::json>(nlohmann::json::object());
    if (!payload) {
        reply.reject(std::move(payload.error()));
        return;
    }
    auto args = decode_arguments(spec.name, spec.args, std::move(*payload), m_records);
    if (!args) {
        reply.reject(std::move(args.error()));
        return;
    }
    // The shell is looked up when the job runs, not when it was posted, as it may have come or
    // gone while the call waited. Only commands with an AppHandle argument are refused without
    // one; other handlers can see null here.
    CommandContext context{m_shell_lookup ? m_shell_lookup() : nullptr, m_states,
                           [this](std::function<void()> work) { return post_background(std::move(work)); }};
    if (takes_app_handle(spec) && !context.shell) {
        reply.reject("The window is not running");
        return;
    }
    Result<std::string> result;
    try {
        result = entry.handler(context, *args);
    } catch (const std::exception& e) {
        // Exceptions end inside the handler's unit; this only keeps the call answered.
        result = fail(e.what());
    }
    reply.answer(std::move(result));
}

Result<nlohmann::json> CommandTable::read_call_body(std::string_view command, const json_text::TextSource& body) const {
    // At most a handful of byte arguments per command.
    std::string_view byte_keys[4];
    size_t count = 0;
    if (const CommandSpec* spec = m_register.find(command)) {
        for (const ArgSpec& arg : spec->args) {
            // Byte arguments beyond the array's four places would be parsed as ordinary JSON and
            // converted later by read_bytes().
            if (arg.type == ArgType::Bytes && count < std::size(byte_keys)) byte_keys[count++] = arg.key;
        }
    }
    return json_text::parse_value(body, {.byte_members = std::span(byte_keys, count), .empty_is_object = true});
}

bool CommandTable::post_background(std::function<void()> work) {
    if (m_stopping) return false;
    return m_tasks.post(Job{std::move(work), {}});
}

void CommandTable::begin_shutdown() {
    // Set before the queues stop, so new calls are turned away first. The destructor comes here
    // too, possibly a second time.
    m_stopping = true;
    for (auto& [name, lane] : m_lanes) lane->stop();
    m_tasks.stop();
}

bool CommandTable::join_for(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // One deadline covers all queues: with 500 ms, a first lane that takes 300 leaves 200 for the
    // next. Once the time is up, the rest are asked with a wait of zero.
    auto left = [&] {
        auto d = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        return d.count() > 0 ? d : std::chrono::milliseconds(0);
    };
    bool all = true;
    // The join stands left of `&&` so that it still runs for each lane after an earlier one has
    // timed out.
    for (auto& [name, lane] : m_lanes) all = lane->join_for(left()) && all;
    all = m_tasks.join_for(left()) && all;
    return all;
}

}  // namespace velsor
