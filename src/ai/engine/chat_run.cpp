/*
 * Drives a chat from its system text to the closing event. run_chat() builds a ChatRun, whose
 * set_up() picks the skill, completes the system message and gathers the tools; run_rounds() then
 * alternates stream_round() with the tool calls it returns, growing one message list that is sent
 * again each round. An answer or the round limit goes through finish(), which hands the transcript
 * to the background; an error or a cancel returns without it. set_up() has to succeed first, since
 * the rounds use the limit, cancel flag and tool runner it leaves.
 */
#include "ai/engine/chat_run.hpp"

#include "ai/engine/chat_round.hpp"
#include "ai/engine/run_control.hpp"
#include "ai/engine/run_events.hpp"
#include "ai/engine/skills.hpp"
#include "ai/engine/tool_execution.hpp"
#include "ai/engine/transcript.hpp"
#include "ai/memory/distill.hpp"
#include "ai/memory/recall_text.hpp"
#include "ai/tool/tool.hpp"
#include "bm25/bm25_state.hpp"
#include "shell/shell.hpp"
#include "util/debug_log.hpp"

#include <fmt/format.h>

#include <cmath>
#include <optional>

namespace velsor::ai {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

constexpr std::string_view kSearchHint =
    "\n\n[Full-Text Search]\nA full-text search index is available for this project. Use the search_knowledge tool to "
    "find relevant content across all indexed files when the user asks about project content, code, or documentation.";
constexpr std::string_view kProgressReminder =
    "[Progress reminder] You've been working silently for several rounds. Please briefly update the user on your "
    "progress and what you're doing next.";
constexpr std::string_view kOmittedToolResult = "[Previous tool result omitted for context efficiency]";
constexpr size_t kKeptToolResults = 3;
constexpr size_t kPrunedResultBytes = 200;

// The service address as it may appear in a log: no user name, password,
// query or fragment.
std::string url_for_log(std::string_view url) {
    // The query and fragment go first, so that a '/' or '@' in them cannot mislead the search for
    // the host. The last '@' is sought only up to the first '/', which leaves one in the path
    // alone. For "u:p@host/v1?x=1" host_end is 8 and at is 3, so four characters go and "host/v1"
    // remains.
    std::string out(url);
    if (auto cut = out.find_first_of("?#"); cut != std::string::npos) out.erase(cut);
    auto scheme_end = out.find("://");
    size_t host_start = scheme_end == std::string::npos ? 0 : scheme_end + 3;
    size_t host_end = out.find('/', host_start);
    auto at = out.rfind('@', host_end == std::string::npos ? std::string::npos : host_end);
    if (at != std::string::npos && at >= host_start) out.erase(host_start, at + 1 - host_start);
    return out;
}

bool blank(std::string_view text) {
    return text.find_first_not_of(" \t\r\n\v\f") == std::string_view::npos;
}

// Why an answer is not a whole one, as the kind the page tells in the user's
// language: cut at the token limit (the text that came is kept, but must not
// pass for the whole answer), withheld or stopped by the service's content
// filter, or no text at all. Nothing for a whole answer.
std::optional<std::string_view> answer_notice(const std::optional<std::string>& finish_reason, std::string_view text) {
    // The reason outranks the text: an empty reply cut at the limit gives "token_limit", not
    // "no_answer". A missing reason equals neither literal and leaves the text to decide.
    if (finish_reason == "length") return "token_limit";
    if (finish_reason == "content_filter") return "filtered";
    if (blank(text)) return "no_answer";
    return std::nullopt;
}

class ChatRun {
public:
    ChatRun(ChatRequest request, ChatEnvironment& environment)
        : m_request(std::move(request)),
          m_env(environment),
          m_messages(m_request.messages),
          m_events(environment.shell, m_request.session_id, configured_keys(m_request.config)) {}

    Status run() {
        VELSOR_TRY(set_up());
        return run_rounds();
    }

private:
    // The flag is null until set_up() has started the run, which counts as not cancelled.
    bool cancelled() const { return m_cancel && m_cancel->load(); }

    // ---- set-up ---------------------------------------------------------------

    bool first_is_system_with_content() const {
        return !m_messages.empty() && m_messages.front().role == "system" && m_messages.front().content.has_value();
    }

    // An unknown skill ends the set-up before start_run(), so no run is started for a chat that
    // never began; the caller gets the error text as the Status.
    Status set_up() {
        m_url = chat_completions_url(m_request.config);
        std::string latest;
        // The last message, whatever its role, guides both the choice of the skill and the recall
        // of memories; without content it counts as empty text.
        if (!m_request.messages.empty() && m_request.messages.back().content) latest = *m_request.messages.back().content;
        std::string requested = m_request.current_skill_id.value_or("default");
        bool has_workspace = m_request.cwd.has_value();

        SkillRegistry& skills = m_env.states.get<AiSkillRegistryState>().registry();
        std::string chosen = skills.choose(latest, has_workspace, requested);
        m_skill = skills.find(chosen);
        if (!m_skill) return fail(fmt::format("Skill not found: {}", chosen));
        if (chosen != requested) {
            ordered_json payload = {
                {"session_id", m_request.session_id}, {"skill_id", chosen}, {"skill_name", m_skill->name()}};
            m_env.shell.emit("skill-changed", payload);
        }

        std::string prompt = m_skill->system_prompt();
        if (m_messages.empty()) {
            m_messages.push_back(ChatMessage{"system", prompt, std::nullopt, std::nullopt});
        } else if (first_is_system_with_content()) {
            // The skill's prompt leads and the later steps append, so the system text reads:
            // prompt, the request's own text, recalled memories, search hint.
            m_messages.front().content = prompt + "\n\n" + *m_messages.front().content;
        }
        m_max_rounds = m_skill->max_rounds();

        debug_log("info", "ai",
                  fmt::format("chat start: model={}, skill={}, deep={}, msgs={}, max_rounds={}, url={}",
                              m_request.config.model, chosen, m_request.deep_mode ? "true" : "false",
                              m_request.messages.size(), m_max_rounds, url_for_log(m_url)));

        m_cancel = m_env.states.get<AiCancelRegistry>().start_run(m_request.session_id);

        if (auto* store_state = m_env.states.find<memory::MemoryStoreState>()) {
            m_memory = store_state->store();
            if (m_memory) {
                std::string recalled = memory::recall_for_chat(*m_memory, latest, m_request.cwd);
                if (!recalled.empty() && first_is_system_with_content()) {
                    *m_messages.front().content += "\n\n" + recalled;
                }
            }
        }
        if (auto* index = m_env.states.find<bm25::Bm25State>()) {
            if (index->has_index() && first_is_system_with_content()) *m_messages.front().content += kSearchHint;
        }

        m_tools = collect_tool_definitions(m_env.states.get<AiToolRegistryState>().registry(), m_skill->tool_filter());
        // Built last, since it takes the cancel flag and the memory store set above; run_rounds()
        // uses it unchecked.
        m_tool_calls.emplace(m_request, m_env, m_events, m_cancel, m_memory);
        return {};
    }

    // ---- rounds ---------------------------------------------------------------

    Status run_rounds() {
        // The loop tests the limit only after a round, so a limit of 0 has to be caught here or
        // one request would still go out.
        if (m_max_rounds == 0) return end_at_round_limit();
        while (true) {
            ++m_round;
            if (cancelled()) return m_events.end_cancelled();
            // Works on m_messages itself, so results dropped here are gone from later requests and
            // from the transcript too.
            prune_old_tool_results(m_messages);
            RoundRequest request{m_url, m_request.config, m_messages, m_tools, m_env.limits,
                                 [this] { return cancelled(); }};
            RoundResult round = stream_round(request, m_events);
            if (round.ended) return round.status;
            if (round.calls.empty()) {
                if (auto notice = answer_notice(round.finish_reason, round.text)) {
                    m_events.stream("notice", std::string(*notice));
                }
                m_events.stream("done", round.text);
                finish();
                return {};
            }
            // The chat protocol wants the assistant message with its calls ahead of their results,
            // each result naming its call's id. Content stays absent when the model wrote no text.
            ChatMessage asked{"assistant", std::nullopt, round.calls, std::nullopt};
            if (!round.text.empty()) asked.content = round.text;
            m_messages.push_back(std::move(asked));
            for (const ToolCall& call : round.calls) {
                if (cancelled()) return m_events.end_cancelled();
                std::string result = m_tool_calls->run(call);
                m_messages.push_back(ChatMessage{"tool", std::move(result), std::nullopt, call.id});
            }
            // Counts rounds in a row without visible text: the third brings the reminder and sets
            // the count back to 0, so six in a row bring two. The reminder waits until the loop
            // above is done because tool results have to follow their assistant message directly.
            if (!blank(round.text)) {
                m_silent_rounds = 0;
            } else if (++m_silent_rounds == 3) {
                m_messages.push_back(ChatMessage{"system", std::string(kProgressReminder), std::nullopt, std::nullopt});
                m_silent_rounds = 0;
            }
            // With a limit of 2, the tools of round 2 still run and their results join the list,
            // but no third request shows them to the model.
            if (m_round >= m_max_rounds) return end_at_round_limit();
        }
    }

    // Counts as success for the caller. The notice goes out as a delta, so it lands below the text
    // already streamed, and the "done" after it carries no text.
    Status end_at_round_limit() {
        m_events.stream("delta",
                        fmt::format("\n\n---\n\xE2\x9A\xA0\xEF\xB8\x8F Reached the maximum of {} tool call rounds. You "
                                    "can continue the conversation to ask for more analysis.",
                                    m_max_rounds));
        m_events.stream("done", "");
        finish();
        return {};
    }

    // The transcript and, for long chats, the memory distillation, in the background.
    void finish() {
        // Copies, because the background job may outlive this run, which ends when run_chat()
        // returns.
        auto folder = m_env.transcripts;
        auto session = m_request.session_id;
        auto messages = m_messages;
        for (ChatMessage& message : messages) {
            if (message.content) message.content = m_events.without_keys(std::move(*message.content));
            if (message.tool_calls) {
                for (ToolCall& call : *message.tool_calls) {
                    call.function.arguments = m_events.without_keys(call.function.arguments);
                }
            }
        }
        // Written after the answer is whole; one that cannot be kept is told in
        // the chat as a notice of its own (the chat itself is kept by the page).
        m_env.run_in_background([folder, session, messages, events = m_events] {
            auto saved = save_transcript_task(folder, session, messages, std::chrono::system_clock::now());
            if (!saved) events.stream("notice", std::string(kTranscriptFailedNotice) + saved.error());
        });
        if (auto* memory_state = m_env.states.find<memory::MemoryStoreState>()) {
            auto background = m_env.run_in_background;
            memory::maybe_auto_distill([background](std::function<void()> job) { background(std::move(job)); },
                                       *memory_state, m_messages, m_request.config, m_request.cwd);
        }
    }

    // Must stay declared ahead of m_messages and m_events: members are built in declaration order,
    // and both of these are built from it.
    ChatRequest m_request;
    ChatEnvironment& m_env;
    std::vector<ChatMessage> m_messages;
    RunEvents m_events;
    std::string m_url;
    std::shared_ptr<Skill> m_skill;
    uint32_t m_max_rounds = 0;
    CancelFlag m_cancel;
    std::shared_ptr<memory::MemoryStore> m_memory;
    json m_tools = json::array();
    uint32_t m_round = 0;
    std::optional<ToolCallRunner> m_tool_calls;  // from the end of the set-up
    uint32_t m_silent_rounds = 0;
};

}  // namespace

// Only the content is replaced; the message and its call id stay, so a tool call keeps its answer.
// With five results k takes 0 and 1: the two oldest are replaced if over 200 bytes, the last three
// stay. The notice is shorter than that, so a later pass leaves it alone.
void prune_old_tool_results(std::vector<ChatMessage>& messages) {
    std::vector<size_t> positions;
    for (size_t i = 0; i < messages.size(); ++i) {
        if (messages[i].role == "tool") positions.push_back(i);
    }
    if (positions.size() <= kKeptToolResults) return;
    for (size_t k = 0; k + kKeptToolResults < positions.size(); ++k) {
        auto& content = messages[positions[k]].content;
        if (content && content->size() > kPrunedResultBytes) content = std::string(kOmittedToolResult);
    }
}

std::string chat_request_body(const AiConfig& config, const std::vector<ChatMessage>& messages, const json& tools) {
    json body = json::object();
    body["max_tokens"] = config.max_tokens;
    body["messages"] = to_value(messages);
    body["model"] = config.model;
    body["stream"] = true;
    // The writer gives a finite double its shortest round-trip form ("1.0" for
    // a whole number) and null for anything else.
    body["temperature"] = std::isfinite(config.temperature) ? json(config.temperature) : json(nullptr);
    body["tools"] = tools;
    // Tool results may hold bytes that are not valid UTF-8; replace writes U+FFFD for them where
    // the default handler would throw and end the run.
    return body.dump(-1, ' ', false, json::error_handler_t::replace);
}

Status run_chat(ChatRequest request, ChatEnvironment& environment) {
    ChatRun run(std::move(request), environment);
    return run.run();
}

}  // namespace velsor::ai
