#pragma once
// The tool calls of a chat run: each is announced to the page, run through the
// tool registry with the run's context, and its result made fit for the model
// (keys removed, the door to the model passed, a large result put aside with a
// preview, a warning after repeated Python failures) before it is reported and
// handed back.

#include "ai/engine/chat_run.hpp"
#include "ai/engine/run_control.hpp"
#include "ai/records/chat_message.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace velsor::ai::memory {
class MemoryStore;
}

namespace velsor::ai {

class RunEvents;

class ToolCallRunner {
public:
    ToolCallRunner(const ChatRequest& request, ChatEnvironment& environment, const RunEvents& events,
                   CancelFlag cancel, std::shared_ptr<memory::MemoryStore> memory);

    // Runs one call and reports it; the text of the tool message that answers it.
    std::string run(const ToolCall& call);

private:
    std::string fit_for_model(const std::string& tool, std::string result);

    const ChatRequest& m_request;
    ChatEnvironment& m_env;
    const RunEvents& m_events;
    CancelFlag m_cancel;
    std::shared_ptr<memory::MemoryStore> m_memory;
    uint32_t m_python_failures = 0;
};

}  // namespace velsor::ai
