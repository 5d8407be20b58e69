/*
 * Sends a run's events to the page as "ai-stream" payloads tagged with the session id. Both
 * endings go through stream, which takes the configured keys out of the content, so callers may
 * pass raw text.
 */
#include "ai/engine/run_events.hpp"

#include "shell/shell.hpp"
#include "util/secret_text.hpp"

#include <nlohmann/json.hpp>

namespace velsor::ai {

RunEvents::RunEvents(shell::Shell& shell, std::string session_id, std::vector<std::string> keys)
    : m_shell(shell), m_session_id(std::move(session_id)), m_keys(std::move(keys)) {}

std::string RunEvents::without_keys(std::string text) const { return without_secrets(std::move(text), m_keys); }

void RunEvents::stream(std::string_view type, const std::string& content) const {
    nlohmann::ordered_json payload = {{"session_id", m_session_id}, {"event_type", type}, {"content", without_keys(content)}};
    m_shell.emit("ai-stream", payload);
}

Status RunEvents::end_with_error(const std::string& event_text, std::string result_text) const {
    stream("error", event_text);
    // The returned text does not pass through stream, so its keys are taken out here.
    return fail(without_keys(std::move(result_text)));
}

Status RunEvents::end_cancelled() const {
    stream("done", "");
    return {};
}

}  // namespace velsor::ai
