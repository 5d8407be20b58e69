#pragma once
// Distillation: after a long chat run, the conversation is condensed into one
// long-term memory by the chat-completions service (not streamed, 15 s for the
// whole exchange), in a background task whose outcome only the debug log and
// standard error see.

#include "ai/config/ai_config.hpp"
#include "ai/memory/memory_store.hpp"
#include "ai/records/chat_message.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velsor::ai::memory {

inline constexpr size_t kDistillMinMessages = 50;
inline constexpr size_t kTranscriptLimit = 50'000;  // characters
inline constexpr std::chrono::seconds kDistillTimeout{15};

// The fixed instruction (675 bytes) that the transcript follows.
extern const std::string_view kDistillPrompt;

struct DistillResult {
    std::string content;
    std::string memory_type;
    float importance = 0.0f;
    std::vector<std::string> tags;
};

// "User: ..." and "Assistant: ..." lines with "  [Tool: name]" for each tool
// call; other roles leave nothing. Cut to 50,000 characters and a marker.
std::string build_distill_transcript(const std::vector<ai::ChatMessage>& messages);

// The reply's content without surrounding white space and code fences.
std::string clean_distill_reply(std::string_view content);

Result<DistillResult> deserialize_distill_result(std::string_view text);

// The request: compact JSON, keys in byte order.
std::string distill_request_body(const ai::AiConfig& config, std::string_view transcript);
std::string distill_url(const ai::AiConfig& config);

// One exchange with the service; the new memory, or the failure text.
Result<Memory> distill(const std::vector<ai::ChatMessage>& messages, const ai::AiConfig& config,
                       const std::optional<std::string>& workspace);

// The background task: distils and saves, reporting to the debug log
// ("ai:distill") and failures to standard error.
void auto_distill_task(std::vector<ai::ChatMessage> messages, ai::AiConfig config,
                       std::optional<std::string> workspace, std::shared_ptr<MemoryStore> store);

// Called by the chat run at the end of every run that finished normally: from
// 50 messages on, starts auto_distill_task with copies through `start_task`
// (the run time's task pool) and returns at once.
void maybe_auto_distill(const std::function<void(std::function<void()>)>& start_task,
                        const MemoryStoreState& memory, const std::vector<ai::ChatMessage>& messages,
                        const ai::AiConfig& config, const std::optional<std::string>& workspace);

}  // namespace velsor::ai::memory
