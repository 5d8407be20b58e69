#pragma once
// One round of a chat run: the request to the service with the conversation so
// far, its event stream read as it comes (text deltas reach the page at once),
// and what the model answered: text, tool calls, or the end of the run. A
// reply is an answer once a finish reason or "[DONE]" came, or when it was
// sent whole as one JSON object; a stream that stops before either ends the
// run with an error, its text already on the page.

#include "ai/config/ai_config.hpp"
#include "ai/engine/chat_run.hpp"
#include "ai/records/chat_message.hpp"
#include "util/result.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velsor::ai {

class RunEvents;

struct RoundRequest {
    const std::string& url;
    const AiConfig& config;
    const std::vector<ChatMessage>& messages;
    const nlohmann::json& tools;
    const ChatLimits& limits;
    std::function<bool()> cancelled;
};

struct RoundResult {
    bool ended = false;  // the run is over with `status` (an error or a cancel, already reported)
    Status status;
    std::string text;
    std::vector<ToolCall> calls;  // empty: the round is the answer
    std::optional<std::string> finish_reason;  // as the service gave it, if it did
};

RoundResult stream_round(const RoundRequest& request, const RunEvents& events);

}  // namespace velsor::ai
