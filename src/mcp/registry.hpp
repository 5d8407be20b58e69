#pragma once
// The one shared store of the MCP layer behind the managed state `McpState`:
// the configured servers, each connected server's client, the last connect
// error and last-seen time of each, and the log of tool calls. One lock that
// serves waiters in arrival order guards it; a connect does not hold it while
// it waits for its server (see client.hpp), a tool call does.

#include "mcp/server_list.hpp"
#include "mcp/transport.hpp"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>

namespace velsor::mcp {

struct McpToolDef {
    std::string name;
    std::string description;
    nlohmann::json input_schema = nlohmann::json::object();
};

struct McpClient {
    McpServerConfig config;
    std::unique_ptr<Transport> transport;
    std::vector<McpToolDef> tools;
    nlohmann::json init_result;
};

struct McpToolCallLogEntry {
    uint64_t timestamp = 0;  // Unix seconds
    std::string server_id;
    std::string tool_name;
    std::string arguments;  // cut to 2,000 bytes
    std::string result;     // cut to 2,000 bytes
    uint64_t duration_ms = 0;
    bool is_error = false;
};

inline constexpr size_t kToolLogCapacity = 100;

struct McpRegistry {
    std::vector<McpServerConfig> configs;
    std::map<std::string, std::unique_ptr<McpClient>> clients;
    std::map<std::string, std::string> errors;
    std::map<std::string, int64_t> last_seen;
    std::deque<McpToolCallLogEntry> tool_logs;
    // The ids whose connect is under way, with the number of that attempt:
    // only the latest attempt of an id that is still listed is recorded.
    std::map<std::string, uint64_t> connecting;
    uint64_t next_attempt = 1;

    // The texts of logs and errors are a peer's words: the store keeps them as
    // UTF-8 (anything else as U+FFFD), so that no stored text can make a
    // listing that writes it out fail, for this server or for any other.

    // Appends, cutting texts and dropping the oldest entry past the capacity.
    void add_log(McpToolCallLogEntry entry);
    // Records why the server `id` could not be reached.
    void set_error(const std::string& id, std::string_view text);
};

// A mutex that hands itself to waiters in the order they came.
class FairMutex {
public:
    void lock();
    void unlock();
    // Only when no one holds it or waits for it.
    bool try_lock();

private:
    std::mutex m_mutex;
    std::condition_variable m_turn;
    uint64_t m_next_ticket = 0;
    uint64_t m_serving = 0;
};

class McpState {
public:
    McpState(std::filesystem::path product_folder, std::vector<McpServerConfig> configs);

    FairMutex& lock() { return m_lock; }
    McpRegistry& registry() { return m_registry; }  // only with lock() held
    const std::filesystem::path& folder() const { return m_folder; }

private:
    FairMutex m_lock;
    McpRegistry m_registry;
    std::filesystem::path m_folder;
};

}  // namespace velsor::mcp
