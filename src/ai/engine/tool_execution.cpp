/*
 * Carries out one tool call from the model and turns whatever comes of it into text. The order of
 * steps matters: configured keys are removed, the door judges the whole text, and only then is a
 * large result shortened and put aside. The page and the model get the same final text. A failing,
 * throwing or unknown tool gives an error text instead of ending the run, so that the model can
 * react to it.
 */
#include "ai/engine/tool_execution.hpp"

#include "ai/engine/large_results.hpp"
#include "ai/engine/model_door.hpp"
#include "ai/engine/run_events.hpp"
#include "ai/memory/decay_memory.hpp"
#include "ai/tool/tool.hpp"
#include "util/debug_log.hpp"
#include "util/json_text.hpp"
#include "util/utf8.hpp"

#include <fmt/format.h>

namespace velsor::ai {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

constexpr std::string_view kPythonWarning =
    "\n\nPython execution failed twice consecutively. Please review the approach or ask the user for guidance.";
constexpr size_t kLoggedArgumentBytes = 200;

// Never splits a character: with a limit of 200 and a three-byte character starting at offset 199,
// the cut falls at 199.
std::string cut_at_boundary(std::string_view text, size_t max_bytes) {
    return std::string(text.substr(0, utf8::floor_char_boundary(text, max_bytes)));
}

}  // namespace

ToolCallRunner::ToolCallRunner(const ChatRequest& request, ChatEnvironment& environment, const RunEvents& events,
                               CancelFlag cancel, std::shared_ptr<memory::MemoryStore> memory)
    : m_request(request), m_env(environment), m_events(events), m_cancel(std::move(cancel)), m_memory(std::move(memory)) {}

std::string ToolCallRunner::run(const ToolCall& call) {
    const std::string& id = call.id;
    const std::string& name = call.function.name;
    const std::string& arguments = call.function.arguments;
    ordered_json shown = {{"arguments", arguments}, {"id", id}, {"name", name}};
    // Arguments may hold invalid UTF-8, on which a strict dump would throw; the bad bytes are
    // replaced instead.
    m_events.stream("tool_call", shown.dump(-1, ' ', false, ordered_json::error_handler_t::replace));
    // Keys are removed before the cut, since a key cut in half would no longer be recognised.
    debug_log("info", "ai:tool",
              fmt::format("execute: {} args={}", name,
                          cut_at_boundary(m_events.without_keys(arguments), kLoggedArgumentBytes)));

    // Arguments that are not valid JSON become null, and the tool is still called with them.
    json args = json_text::parse_value(arguments).value_or(nullptr);

    ToolContext context;
    context.shell = &m_env.shell;
    context.states = &m_env.states;
    context.cwd = m_request.cwd.value_or("");
    context.config = to_json(m_request.config);
    context.memory_store = m_memory;
    // The callback gets its own share of the flag, so it stays valid apart from this runner.
    // Without a flag the call counts as not cancelled.
    auto flag = m_cancel;
    context.cancelled = [flag] { return flag && flag->load(); };

    ToolOutcome outcome;
    if (auto tool = m_env.states.get<AiToolRegistryState>().registry().find(name)) {
        try {
            outcome = tool->execute(args, context);
        } catch (const std::exception& e) {
            outcome = tool_failure(ToolError::Kind::ExecutionFailed, e.what());
        }
    } else {
        outcome = tool_failure(ToolError::Kind::ExecutionFailed, fmt::format("Unknown tool: {}", name));
    }
    // From here on an error is treated like any result, so its text passes the key removal and the
    // door too.
    std::string text = outcome ? *outcome : fmt::format("Tool error: {}", outcome.error().display());
    // Judged before it is shortened: the large result's file holds only what passed.
    text = pass_door(name, args, m_events.without_keys(std::move(text)), context.content_allowed,
                     [this](const std::string& question) {
                         return m_env.states.get<ShellConfirmState>().ask(m_env.shell, question, kConfirmTimeout,
                                                                         kSecretQuestionKind);
                     });
    std::string result = fit_for_model(name, std::move(text));

    ordered_json reported = {{"id", id}, {"name", name}, {"result", result}};
    m_events.stream("tool_result", reported.dump(-1, ' ', false, ordered_json::error_handler_t::replace));
    return result;
}

std::string ToolCallRunner::fit_for_model(const std::string& tool, std::string result) {
    if (result.size() > kLargeResultLimit) {
        // The background task may outlive this runner, so it captures copies and not "this".
        auto store = m_memory;
        auto background = m_env.run_in_background;
        result = shrink_large_result(tool, result, m_env.decay_cache,
                                     [store, background](std::string summary, std::string name, uint64_t bytes) {
                                         if (!store) return;
                                         background([=] { memory::save_decay_memory_task(summary, name, store, bytes); });
                                     });
    }
    if (tool == "run_python") {
        if (result.find("Python execution failed") != std::string::npos ||
            result.find("Code blocked for security") != std::string::npos) {
            // Counts failures in a row: the first passes silently, the second and each later one
            // carry the warning, and a run without either phrase resets the count. Calls of other
            // tools in between leave it alone. The warning is added after the shortening, so it
            // cannot be cut off.
            if (++m_python_failures >= 2) result += kPythonWarning;
        } else {
            m_python_failures = 0;
        }
    }
    return result;
}

}  // namespace velsor::ai
