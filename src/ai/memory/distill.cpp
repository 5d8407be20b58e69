/*
 * Asks the chat model to sum up a finished conversation as one memory and saves it. The messages
 * become a short transcript, which goes out behind a fixed prompt; the reply is stripped of code
 * fences, read as strict fields and turned into a memory. Each step hands its failure up as text,
 * and only the background task prints it. The chat itself never waits for this or hears of a
 * failure.
 */
#include "ai/memory/distill.hpp"

#include "ai/memory/record_reading.hpp"
#include "ai/records/stream_records.hpp"
#include "util/debug_log.hpp"
#include "util/http/http_client.hpp"
#include "util/json_text.hpp"
#include "util/text.hpp"
#include "util/time_text.hpp"
#include "util/utf8.hpp"
#include "util/uuid.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>

namespace velsor::ai::memory {
namespace {

using Json = nlohmann::json;

constexpr std::string_view kFence = "```";

// The order here fixes the indexes by which deserialize_distill_result reads the fields; change
// both together.
constexpr FieldSpec kResultFields[] = {{"content"}, {"memory_type"}, {"importance"}, {"tags"}};

}  // namespace

const std::string_view kDistillPrompt =
    "Analyze this conversation and extract the most important learning or fact.\n"
    "Output ONLY valid JSON in this exact format (no markdown, no code blocks):\n"
    "\n"
    "{\n"
    "  \"content\": \"A concise summary of the key learning (1-2 sentences)\",\n"
    "  \"memory_type\": \"core|episodic|procedural|semantic\",\n"
    "  \"importance\": 0.8,\n"
    "  \"tags\": [\"tag1\", \"tag2\"]\n"
    "}\n"
    "\n"
    "Guidelines:\n"
    "- core: Persistent facts about user/project (importance 0.8-1.0)\n"
    "- episodic: What happened in this conversation (importance 0.5-0.7)\n"
    "- procedural: How to do something (importance 0.6-0.9)\n"
    "- semantic: General knowledge/concepts (importance 0.4-0.7)\n"
    "- Extract 2-4 relevant tags\n"
    "- Focus on actionable or memorable insights\n"
    "\n"
    "Conversation:\n";

// Keeps what the user and the assistant said, and of the tools only their names. A question
// answered after one grep_files call gives "User: ...", "Assistant: ..." and "  [Tool:
// grep_files]", each on its own line. Messages of other roles, tool results among them, are left
// out.
std::string build_distill_transcript(const std::vector<ai::ChatMessage>& messages) {
    std::vector<std::string> lines;
    for (const ai::ChatMessage& m : messages) {
        if (m.role == "user" && m.content) {
            lines.push_back("User: " + *m.content);
        } else if (m.role == "assistant") {
            // An assistant message that only calls tools often has blank text, which would leave
            // an empty "Assistant:" line.
            if (m.content && !text::trim_view(*m.content).empty()) lines.push_back("Assistant: " + *m.content);
            if (m.tool_calls) {
                for (const ai::ToolCall& call : *m.tool_calls) lines.push_back("  [Tool: " + call.function.name + "]");
            }
        }
    }
    std::string joined = fmt::format("{}", fmt::join(lines, "\n"));
    std::string_view kept = utf8::first_chars(joined, kTranscriptLimit);
    // The limit counts characters, while comparing byte sizes is enough to tell whether anything
    // was cut. The marker comes on top of the limit.
    if (kept.size() < joined.size()) return std::string(kept) + "...\n[conversation truncated]";
    return joined;
}

// Models often wrap JSON in a code block although the prompt forbids it. Fences are taken off the
// two ends only, so those inside a string stay.
std::string clean_distill_reply(std::string_view content) {
    std::string_view s = text::trim_view(content);
    // The longer opening has to go first: removing the bare fence from one marked "json" would
    // leave that word in front of the object and break the parse.
    const std::string opening = std::string(kFence) + "json";
    while (s.starts_with(opening)) s.remove_prefix(opening.size());
    while (s.starts_with(kFence)) s.remove_prefix(kFence.size());
    while (s.ends_with(kFence)) s.remove_suffix(kFence.size());
    return std::string(text::trim_view(s));
}

// Fails on the first field that does not read as its type. The importance is not limited to its
// range here, and the memory type is still plain text.
Result<DistillResult> deserialize_distill_result(std::string_view text) {
    auto doc = VELSOR_TRY(json_text::parse(text));
    auto f = VELSOR_TRY(record_fields(doc, doc.root(), "DistillResult", kResultFields));
    DistillResult r;
    r.content = VELSOR_TRY(read_string(*f[0]));
    r.memory_type = VELSOR_TRY(read_string(*f[1]));
    r.importance = VELSOR_TRY(read_f32(*f[2]));
    r.tags = VELSOR_TRY(read_string_list(*f[3]));
    return r;
}

std::string distill_request_body(const ai::AiConfig& config, std::string_view transcript) {
    // The prompt and the transcript travel together as one user message. Streaming is off because
    // the reply is read as a single JSON document.
    Json body = {
        {"max_tokens", 500},
        {"messages", Json::array({{{"content", std::string(kDistillPrompt) + std::string(transcript)}, {"role", "user"}}})},
        {"model", config.model},
        {"stream", false},
        {"temperature", 0.3},
    };
    // A conversation may contain broken UTF-8 from a tool or a paste; it is replaced, as a strict
    // dump would throw.
    return body.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Trailing slashes are dropped, so a base ending in "/v1" and one ending in "/v1//" both give
// "/v1/chat/completions".
std::string distill_url(const ai::AiConfig& config) {
    std::string_view base = config.api_url;
    while (base.ends_with('/')) base.remove_suffix(1);
    return std::string(base) + "/chat/completions";
}

constexpr size_t kDistillReplyLimit = size_t{1} << 20;

Result<Memory> distill(const std::vector<ai::ChatMessage>& messages, const ai::AiConfig& config,
                       const std::optional<std::string>& workspace) {
    std::string transcript = build_distill_transcript(messages);
    // Reached when no message yields a line, for example with system and tool messages alone. It
    // saves a pointless request.
    if (text::trim_view(transcript).empty()) return fail("Empty conversation, nothing to distill");

    http::Request request;
    request.method = http::Method::Post;
    request.url = distill_url(config);
    request.headers = {{"Authorization", "Bearer " + config.api_key}, {"Content-Type", "application/json"}};
    request.body = distill_request_body(config, transcript);
    request.limits.total = kDistillTimeout;
    // The answer is a few hundred tokens of JSON; a service that keeps sending
    // is cut off long before the time-out.
    request.limits.max_body = kDistillReplyLimit;
    auto response = http::fetch(request);
    if (!response) return fail(fmt::format("Distill request failed: {}", response.error().message));
    long status = response->head.status;
    // An answer outside 200 to 299 still counts as a completed fetch, so it has to be told apart
    // here; its body usually names the cause.
    if (status < 200 || status > 299) {
        return fail(fmt::format("Distill API error ({}): {}", http::status_text(status), response->body));
    }
    auto completion = ai::read_completion_response(response->body);
    if (!completion) return fail(fmt::format("Failed to parse distill response: {}", completion.error()));
    // Must come before front() below, which is undefined on an empty list.
    if (completion->choices.empty()) return fail("No content in distill response");

    std::string cleaned = clean_distill_reply(completion->choices.front().message.content);
    auto result = deserialize_distill_result(cleaned);
    if (!result) return fail(fmt::format("Failed to parse distill JSON: {}. Response: {}", result.error(), cleaned));
    // A type name that is not known ends the whole distillation; no default takes its place.
    MemoryType type = VELSOR_TRY(memory_type_from_str(result->memory_type));

    // The model's figures are not relied on: an importance of 1.7 is stored as 1.0 and one of -0.2
    // as 0.0.
    Memory m;
    m.id = new_uuid_v4();
    m.content = std::move(result->content);
    m.memory_type = type;
    // NaN is no importance at all: the least.
    m.importance = std::isnan(result->importance) ? 0.0f : std::clamp(result->importance, 0.0f, 1.0f);
    m.metadata.tags = std::move(result->tags);
    m.metadata.source = "auto_distill";
    m.metadata.workspace_path = workspace;
    m.created_at = unix_seconds_now();
    // Both times come from one reading of the clock, so a new memory never looks accessed after
    // its creation.
    m.accessed_at = m.created_at;
    m.access_count = 0;
    return m;
}

void auto_distill_task(std::vector<ai::ChatMessage> messages, ai::AiConfig config,
                       std::optional<std::string> workspace, std::shared_ptr<MemoryStore> store) {
    push_debug_log("info", "ai:distill", fmt::format("starting auto-distill ({} messages)", messages.size()));
    auto memory = distill(messages, config, workspace);
    if (!memory) {
        std::fprintf(stderr, "[ai:distill] distillation failed: %s\n", memory.error().c_str());
        return;
    }
    // Taken before the save, because the memory is moved into it and its content may be gone
    // afterwards.
    std::string preview(utf8::first_chars(memory->content, 80));
    auto id = store->save(std::move(*memory));
    if (!id) {
        std::fprintf(stderr, "[ai:distill] failed to save memory: %s\n", id.error().c_str());
        return;
    }
    push_debug_log("info", "ai:distill", fmt::format("saved memory {}: {}...", *id, preview));
}

void maybe_auto_distill(const std::function<void(std::function<void()>)>& start_task,
                        const MemoryStoreState& memory, const std::vector<ai::ChatMessage>& messages,
                        const ai::AiConfig& config, const std::optional<std::string>& workspace) {
    // Short chats are skipped before anything is copied or a task started.
    if (messages.size() < kDistillMinMessages) return;
    // The task may run after the caller's references are gone, so it owns copies and a share of
    // the store. The lambda is mutable so that it can move them on, which makes it good for one
    // call only.
    start_task([messages, config, workspace, store = memory.store()]() mutable {
        auto_distill_task(std::move(messages), std::move(config), std::move(workspace), std::move(store));
    });
}

}  // namespace velsor::ai::memory
