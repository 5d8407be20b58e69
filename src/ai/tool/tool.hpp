#pragma once
// What a tool of the assistant is, what it is given for one call and how it
// fails; the registry that holds every tool by name for the chat runs.
// Door for: mcp, python.

#include "dispatch/managed_states.hpp"

#include <nlohmann/json.hpp>

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velsor::shell {
class Shell;
}

namespace velsor::ai::memory {
class MemoryStore;
}

namespace velsor::ai {

// The most output a tool keeps from a program it runs (run_shell, run_python).
inline constexpr size_t kToolOutputCap = 4 * 1024 * 1024;

// A program's output as the model reads it: lossy UTF-8, with a last line
// saying so when the output was cut at kToolOutputCap.
std::string program_output_text(const std::string& bytes, bool capped);

struct ToolError {
    enum class Kind { MissingArgument, InvalidArgument, ExecutionFailed };
    Kind kind;
    std::string text;

    // "Missing argument: …", "Invalid argument: …", "Execution failed: …".
    std::string display() const;
};

using ToolOutcome = std::expected<std::string, ToolError>;

inline std::unexpected<ToolError> tool_failure(ToolError::Kind kind, std::string text) {
    return std::unexpected(ToolError{kind, std::move(text)});
}

// Made afresh by the chat run for every call, owned by that call.
struct ToolContext {
    shell::Shell* shell = nullptr;        // emits events; the window's dialogs
    StateRegistry* states = nullptr;      // the application's managed states
    std::string cwd;                      // the workspace folder; empty without one
    nlohmann::ordered_json config;        // every field of the run's configuration
    std::shared_ptr<memory::MemoryStore> memory_store;  // may be null
    // The chat's cancel flag: a tool that waits long may look at it.
    std::function<bool()> cancelled;
    // Set when the user allowed this call to read a credential file: the
    // result is then not put to the user a second time on its way to the model.
    bool content_allowed = false;
};

class Tool {
public:
    virtual ~Tool() = default;
    virtual std::string name() const = 0;
    virtual std::string description() const = 0;
    // The JSON Schema of the arguments, built afresh on every call.
    virtual nlohmann::json parameters() const = 0;
    // `args` is null when the model's arguments text was not JSON.
    virtual ToolOutcome execute(const nlohmann::json& args, ToolContext& context) = 0;
};

// Which tools a mode offers.
struct ToolFilter {
    enum class Kind { All, Only, Except };
    Kind kind = Kind::All;
    std::vector<std::string> names;

    static ToolFilter all() { return {}; }
    static ToolFilter only(std::vector<std::string> names) { return {Kind::Only, std::move(names)}; }
    static ToolFilter except(std::vector<std::string> names) { return {Kind::Except, std::move(names)}; }
    bool allows(std::string_view tool_name) const;
};

// Many readers or one writer; no lock is held while a tool runs (callers take
// their own handle and release the lock).
class ToolRegistry {
public:
    // Replaces a tool already registered under the same name.
    void register_tool(std::shared_ptr<Tool> tool);
    // Removes every tool whose name begins with `prefix` (byte-wise, case-sensitive).
    void remove_tools_with_prefix(std::string_view prefix);
    std::shared_ptr<Tool> find(std::string_view name) const;
    // {"type":"function","function":{name, description, parameters}} for each
    // tool the filter admits, in the registry's order (by name).
    nlohmann::json tool_definitions_json(const ToolFilter& filter) const;
    std::vector<std::string> names() const;

private:
    mutable std::shared_mutex m_mutex;
    std::map<std::string, std::shared_ptr<Tool>, std::less<>> m_tools;
};

// The managed state that holds the one registry of the process.
class AiToolRegistryState {
public:
    ToolRegistry& registry() { return m_registry; }

private:
    ToolRegistry m_registry;
};

// The definitions the chat run offers: the registry's tools that `filter` admits.
nlohmann::json collect_tool_definitions(const ToolRegistry& registry, const ToolFilter& filter);

}  // namespace velsor::ai
