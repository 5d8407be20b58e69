#include "ai/engine/chat_run.hpp"

#include "ai/engine/chat_stream.hpp"
#include "ai/engine/large_results.hpp"
#include "ai/engine/run_control.hpp"
#include "ai/engine/skills.hpp"
#include "ai/tool/tool.hpp"
#include "ai/engine/transcript.hpp"
#include "ai/memory/decay_memory.hpp"
#include "ai/memory/distill.hpp"
#include "ai/memory/recall_text.hpp"
#include "bm25/bm25_state.hpp"
#include "util/debug_log.hpp"
#include "shell/shell.hpp"
#include "util/http/http_client.hpp"
#include "util/json_text.hpp"
#include "util/secret_text.hpp"
#include "util/utf8.hpp"

#include <fmt/format.h>

#include <cmath>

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
constexpr std::string_view kPythonWarning =
    "\n\nPython execution failed twice consecutively. Please review the approach or ask the user for guidance.";
constexpr std::string_view kOmittedToolResult = "[Previous tool result omitted for context efficiency]";
constexpr size_t kKeptToolResults = 3;
constexpr size_t kPrunedResultBytes = 200;
constexpr size_t kLoggedArgumentBytes = 200;
// An error answer is read whole, within reason.
constexpr size_t kErrorBodyLimit = 16 * 1024 * 1024;
// Enough of a body that is no event stream to recognise an error object in it.
constexpr size_t kPlainBodyLimit = 1024 * 1024;

std::string cut_at_boundary(std::string_view text, size_t max_bytes) {
    return std::string(text.substr(0, utf8::floor_char_boundary(text, max_bytes)));
}

// The service address as it may appear in a log: no user name, password,
// query or fragment.
std::string url_for_log(std::string_view url) {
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

// An error object in place of an answer: {"error": {...}} without "choices".
std::optional<std::string> error_object_of(std::string_view text) {
    auto parsed = json_text::parse_value(text);
    if (!parsed) return std::nullopt;
    const json& value = *parsed;
    if (!value.is_object() || value.contains("choices")) return std::nullopt;
    auto it = value.find("error");
    if (it == value.end() || it->is_null()) return std::nullopt;
    return it->dump(-1, ' ', false, json::error_handler_t::replace);
}

class ChatRun {
public:
    ChatRun(ChatRequest request, ChatEnvironment& environment)
        : m_request(std::move(request)),
          m_env(environment),
          m_messages(m_request.messages),
          m_keys(configured_keys(m_request.config)) {}

    Status run() {
        VELSOR_TRY(set_up());
        return run_rounds();
    }

private:
    // ---- events ---------------------------------------------------------------

    // A service may echo the key it was sent ("Incorrect API key provided: …"),
    // a tool may print one: no key reaches the page, which shows and stores
    // every text of the run.
    std::string without_keys(std::string text) const { return without_secrets(std::move(text), m_keys); }

    void emit_stream(std::string_view type, const std::string& content) {
        ordered_json payload = {{"session_id", m_request.session_id}, {"event_type", type}, {"content", without_keys(content)}};
        m_env.shell.emit("ai-stream", payload);
    }

    Status end_with_error(const std::string& event_text, std::string result_text) {
        emit_stream("error", event_text);
        return fail(without_keys(std::move(result_text)));
    }

    Status end_cancelled() {
        emit_stream("done", "");
        return {};
    }

    bool cancelled() const { return m_cancel && m_cancel->load(); }

    // ---- set-up ---------------------------------------------------------------

    bool first_is_system_with_content() const {
        return !m_messages.empty() && m_messages.front().role == "system" && m_messages.front().content.has_value();
    }

    Status set_up() {
        m_url = chat_completions_url(m_request.config);
        std::string latest;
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
        return {};
    }

    // ---- rounds ---------------------------------------------------------------

    struct RoundResult {
        bool ended = false;  // the run is over with `status`
        Status status;
        std::string text;
        std::vector<ToolCall> calls;  // empty: the round is the answer
    };

    Status run_rounds() {
        if (m_max_rounds == 0) return end_at_round_limit();
        while (true) {
            ++m_round;
            if (cancelled()) return end_cancelled();
            prune_old_tool_results(m_messages);
            RoundResult round = send_and_read();
            if (round.ended) return round.status;
            if (round.calls.empty()) {
                emit_stream("done", round.text);
                finish();
                return {};
            }
            ChatMessage request{"assistant", std::nullopt, round.calls, std::nullopt};
            if (!round.text.empty()) request.content = round.text;
            m_messages.push_back(std::move(request));
            for (const ToolCall& call : round.calls) {
                if (cancelled()) return end_cancelled();
                execute_tool_call(call);
            }
            if (!blank(round.text)) {
                m_silent_rounds = 0;
            } else if (++m_silent_rounds == 3) {
                m_messages.push_back(ChatMessage{"system", std::string(kProgressReminder), std::nullopt, std::nullopt});
                m_silent_rounds = 0;
            }
            if (m_round >= m_max_rounds) return end_at_round_limit();
        }
    }

    Status end_at_round_limit() {
        emit_stream("delta", fmt::format("\n\n---\n\xE2\x9A\xA0\xEF\xB8\x8F Reached the maximum of {} tool call rounds. You "
                                         "can continue the conversation to ask for more analysis.",
                                         m_max_rounds));
        emit_stream("done", "");
        finish();
        return {};
    }

    // The transcript and, for long chats, the memory distillation, in the background.
    void finish() {
        auto folder = m_env.transcripts;
        auto session = m_request.session_id;
        auto messages = m_messages;
        for (ChatMessage& message : messages) {
            if (message.content) message.content = without_keys(std::move(*message.content));
            if (message.tool_calls) {
                for (ToolCall& call : *message.tool_calls) call.function.arguments = without_keys(call.function.arguments);
            }
        }
        m_env.run_in_background([folder, session, messages] {
            save_transcript_task(folder, session, messages, std::chrono::system_clock::now());
        });
        if (auto* memory_state = m_env.states.find<memory::MemoryStoreState>()) {
            auto background = m_env.run_in_background;
            memory::maybe_auto_distill([background](std::function<void()> job) { background(std::move(job)); },
                                       *memory_state, m_messages, m_request.config, m_request.cwd);
        }
    }

    RoundResult send_and_read() {
        http::Request request;
        request.method = http::Method::Post;
        request.url = m_url;
        request.headers = {{"Authorization", "Bearer " + m_request.config.api_key},
                           {"Content-Type", "application/json"}};
        request.body = chat_request_body(m_request.config, m_messages, m_tools);
        request.limits.connect = m_env.limits.connect;
        request.limits.first_byte = m_env.limits.first_byte;
        request.limits.idle = m_env.limits.idle;
        request.cancelled = [this] { return cancelled(); };

        long status = 0;
        bool success_status = false;
        bool stopped_by_cancel = false;
        std::string error_body;
        std::string plain_body;  // the start of a body that held no event line
        bool saw_event_line = false;
        std::optional<std::string> stream_error_object;
        SseLineReader lines;
        RoundAssembler round;

        http::StreamHandlers handlers;
        handlers.on_head = [&](const http::ResponseHead& head) {
            status = head.status;
            success_status = status >= 200 && status <= 299;
            return true;
        };
        handlers.on_body = [&](std::string_view piece) {
            if (!success_status) {
                // Past the limit the answer is cut there and reported as far as it came.
                if (error_body.size() + piece.size() > kErrorBodyLimit) return false;
                error_body.append(piece);
                return true;
            }
            if (cancelled()) {
                stopped_by_cancel = true;
                return false;
            }
            if (!saw_event_line && plain_body.size() < kPlainBodyLimit) plain_body.append(piece);
            lines.feed(piece, [&](std::string_view data) {
                saw_event_line = true;
                if (stream_error_object) return;
                if (auto error = error_object_of(data)) {
                    stream_error_object = error;
                    return;
                }
                auto chunk = read_sse_chunk(data);
                if (!chunk) return;
                round.apply(*chunk, [&](const std::string& content) { emit_stream("delta", content); });
            });
            return !stream_error_object;
        };

        auto outcome = http::stream(request, handlers);
        RoundResult result;
        result.ended = true;
        if (stopped_by_cancel || (!outcome && outcome.error().kind == http::ErrorKind::Cancelled)) {
            result.status = end_cancelled();
            return result;
        }
        if (!outcome) {
            if (status == 0) {
                std::string text = fmt::format("Request failed: {}", outcome.error().message);
                result.status = end_with_error(text, text);
            } else if (success_status) {
                result.status = end_with_error(fmt::format("Stream read error: {}", outcome.error().message),
                                               outcome.error().message);
            } else {
                error_body.clear();
            }
            if (status == 0 || success_status) return result;
        }
        if (!success_status) {
            auto content_type = outcome ? outcome->header("Content-Type") : std::nullopt;
            std::string text =
                fmt::format("API error ({}): {}", http::status_text(status), decode_body_text(error_body, content_type));
            result.status = end_with_error(text, text);
            return result;
        }
        if (!stream_error_object && !saw_event_line) stream_error_object = error_object_of(plain_body);
        if (stream_error_object) {
            std::string text = fmt::format("API error ({}): {}", http::status_text(status), *stream_error_object);
            result.status = end_with_error(text, text);
            return result;
        }
        result.ended = false;
        result.text = round.text();
        result.calls = round.requested_tool_calls();
        return result;
    }

    // ---- one tool call --------------------------------------------------------

    void execute_tool_call(const ToolCall& call) {
        const std::string& id = call.id;
        const std::string& name = call.function.name;
        const std::string& arguments = call.function.arguments;
        ordered_json shown = {{"arguments", arguments}, {"id", id}, {"name", name}};
        emit_stream("tool_call", shown.dump(-1, ' ', false, ordered_json::error_handler_t::replace));
        debug_log("info", "ai:tool",
                  fmt::format("execute: {} args={}", name, cut_at_boundary(without_keys(arguments), kLoggedArgumentBytes)));

        json args = json_text::parse_value(arguments).value_or(nullptr);

        ToolContext context;
        context.shell = &m_env.shell;
        context.states = &m_env.states;
        context.cwd = m_request.cwd.value_or("");
        context.config = to_json(m_request.config);
        context.memory_store = m_memory;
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
        std::string result = without_keys(outcome ? *outcome : fmt::format("Tool error: {}", outcome.error().display()));

        if (result.size() > kLargeResultLimit) {
            auto store = m_memory;
            auto background = m_env.run_in_background;
            result = shrink_large_result(name, result, m_env.decay_cache,
                                         [store, background](std::string summary, std::string tool, uint64_t bytes) {
                                             if (!store) return;
                                             background([=] { memory::save_decay_memory_task(summary, tool, store, bytes); });
                                         });
        }
        if (name == "run_python") {
            if (result.find("Python execution failed") != std::string::npos ||
                result.find("Code blocked for security") != std::string::npos) {
                if (++m_python_failures >= 2) result += kPythonWarning;
            } else {
                m_python_failures = 0;
            }
        }
        ordered_json reported = {{"id", id}, {"name", name}, {"result", result}};
        emit_stream("tool_result", reported.dump(-1, ' ', false, ordered_json::error_handler_t::replace));
        m_messages.push_back(ChatMessage{"tool", result, std::nullopt, id});
    }

    ChatRequest m_request;
    ChatEnvironment& m_env;
    std::vector<ChatMessage> m_messages;
    std::vector<std::string> m_keys;
    std::string m_url;
    std::shared_ptr<Skill> m_skill;
    uint32_t m_max_rounds = 0;
    CancelFlag m_cancel;
    std::shared_ptr<memory::MemoryStore> m_memory;
    json m_tools = json::array();
    uint32_t m_round = 0;
    uint32_t m_python_failures = 0;
    uint32_t m_silent_rounds = 0;
};

}  // namespace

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
    return body.dump(-1, ' ', false, json::error_handler_t::replace);
}

Status run_chat(ChatRequest request, ChatEnvironment& environment) {
    ChatRun run(std::move(request), environment);
    return run.run();
}

}  // namespace velsor::ai
