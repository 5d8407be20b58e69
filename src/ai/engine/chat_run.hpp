#pragma once
// One chat run: the set-up (mode, system text, recalled memories, tool offer),
// then streamed rounds with tool calls until the model answers, the rounds run
// out, the user stops it or a request fails. Everything the page sees arrives
// as "ai-stream" and "skill-changed" events while the run goes on.

#include "ai/config/ai_config.hpp"
#include "ai/records/chat_message.hpp"
#include "dispatch/managed_states.hpp"
#include "util/result.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velsor::shell {
class Shell;
}

namespace velsor::ai {

// Bounds of each request; a cancel ends any phase within a second.
struct ChatLimits {
    std::chrono::milliseconds connect{std::chrono::seconds(15)};
    std::chrono::milliseconds first_byte{std::chrono::seconds(120)};
    std::chrono::milliseconds idle{std::chrono::seconds(300)};
};

struct ChatRequest {
    std::string session_id;
    std::vector<ChatMessage> messages;
    AiConfig config;
    bool deep_mode = false;
    std::optional<std::string> cwd;
    std::optional<std::string> current_skill_id;
};

// What a run uses of the application around it.
struct ChatEnvironment {
    shell::Shell& shell;
    StateRegistry& states;
    std::function<bool(std::function<void()>)> run_in_background;
    ChatLimits limits;
    std::filesystem::path transcripts;
    std::filesystem::path decay_cache;
};

// The command's outcome: nothing (answer, cancel, round limit) or the error text.
Status run_chat(ChatRequest request, ChatEnvironment& environment);

// Tool results beyond the last three, over 200 bytes, become a short notice.
void prune_old_tool_results(std::vector<ChatMessage>& messages);

// The request body: compact JSON, keys in ascending byte order.
std::string chat_request_body(const AiConfig& config, const std::vector<ChatMessage>& messages,
                              const nlohmann::json& tools);

}  // namespace velsor::ai
