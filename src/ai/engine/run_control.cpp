/*
 * Lets other threads reach into a running chat, to stop it or to answer its question. A tool polls
 * the shared flag that cancel raises, while ask blocks its own thread until respond, a newer ask
 * or the time-out ends the wait. Whoever takes a question out of m_pending is the one to settle
 * it, so each is settled at most once. The member lock and a question's own lock are never held
 * together.
 */
#include "ai/engine/run_control.hpp"

#include "shell/shell.hpp"

namespace velsor::ai {

CancelFlag AiCancelRegistry::start_run(const std::string& session_id) {
    auto flag = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard lock(m_mutex);
    // An earlier run of the session still holds its own flag object, which cancel can no longer
    // reach.
    m_flags.insert_or_assign(session_id, flag);
    return flag;
}

bool AiCancelRegistry::cancel(const std::string& session_id) {
    std::lock_guard lock(m_mutex);
    auto it = m_flags.find(session_id);
    if (it == m_flags.end()) return false;
    it->second->store(true);
    return true;
}

void ShellConfirmState::settle(Question& question, std::optional<bool> answer) {
    std::lock_guard lock(question.mutex);
    if (answer) question.answer = answer;
    else question.closed = true;
    question.changed.notify_all();
}

ConfirmOutcome ShellConfirmState::ask(shell::Shell& shell, const std::string& command,
                                      std::chrono::milliseconds timeout, std::string_view kind) {
    auto question = std::make_shared<Question>();
    std::shared_ptr<Question> replaced;
    {
        std::lock_guard lock(m_mutex);
        question->id = "confirm-" + std::to_string(m_next_id++);
        replaced = std::exchange(m_pending, question);
    }
    if (replaced) settle(*replaced, std::nullopt);

    nlohmann::ordered_json payload = {{"command", command}, {"id", question->id}};
    if (!kind.empty()) payload["kind"] = kind;
    shell.emit("shell-confirm", payload);

    std::unique_lock wait_lock(question->mutex);
    // The predicate also catches an answer that came between the emit and this wait, when nobody
    // was there to be notified.
    bool settled = question->changed.wait_for(wait_lock, timeout, [&] { return question->answer || question->closed; });
    if (!settled) {
        wait_lock.unlock();
        std::lock_guard lock(m_mutex);
        // A newer question may have taken the place meanwhile, and that one must stay answerable.
        if (m_pending == question) m_pending.reset();
        return ConfirmOutcome::TimedOut;
    }
    if (question->closed) return ConfirmOutcome::Closed;
    return *question->answer ? ConfirmOutcome::Approved : ConfirmOutcome::Denied;
}

void ShellConfirmState::respond(bool approved, const std::optional<std::string>& request_id) {
    std::shared_ptr<Question> question;
    {
        std::lock_guard lock(m_mutex);
        if (!m_pending) return;
        if (request_id && *request_id != m_pending->id) return;
        question = std::exchange(m_pending, nullptr);
    }
    settle(*question, approved);
}

}  // namespace velsor::ai
