/*
 * Cleans and bounds what the registry records, and implements a mutex that serves callers in order
 * of arrival.
 */
#include "mcp/registry.hpp"

#include "util/utf8.hpp"

namespace velsor::mcp {

void McpRegistry::add_log(McpToolCallLogEntry entry) {
    for (std::string* text : {&entry.server_id, &entry.tool_name}) *text = utf8::lossy(*text);
    entry.arguments = cut_text(utf8::lossy(entry.arguments));
    entry.result = cut_text(utf8::lossy(entry.result));
    tool_logs.push_back(std::move(entry));
    while (tool_logs.size() > kToolLogCapacity) tool_logs.pop_front();
}

void McpRegistry::set_error(const std::string& id, std::string_view text) { errors[id] = utf8::lossy(text); }

// Tickets set the order: the caller holding ticket m_serving owns the lock.
void FairMutex::lock() {
    std::unique_lock guard(m_mutex);
    const uint64_t ticket = m_next_ticket++;
    m_turn.wait(guard, [&] { return m_serving == ticket; });
}

void FairMutex::unlock() {
    {
        std::lock_guard guard(m_mutex);
        ++m_serving;
    }
    // Wakes all waiters, since notify_one could pick one whose turn has not come.
    m_turn.notify_all();
}

bool FairMutex::try_lock() {
    std::lock_guard guard(m_mutex);
    // Equal counters mean no holder and no queue; taking a ticket then keeps unlock's increment in
    // step.
    if (m_serving != m_next_ticket) return false;
    ++m_next_ticket;
    return true;
}

McpState::McpState(std::filesystem::path product_folder, std::vector<McpServerConfig> configs)
    : m_folder(std::move(product_folder)) {
    m_registry.configs = std::move(configs);
}

}  // namespace velsor::mcp
