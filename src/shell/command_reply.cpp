/*
 * Carries a command's one answer to the sink, as JSON text with a status of 200, 400 or 404.
 * Copies of a reply share one slot, whose atomic flag lets only the first answer through.
 */
#include "shell/shell.hpp"

#include <atomic>

namespace velsor::shell {

struct CommandReply::Slot {
    Sink sink;
    std::atomic<bool> used{false};
};

CommandReply::CommandReply(Sink sink) : m_slot(std::make_shared<Slot>()) { m_slot->sink = std::move(sink); }

void CommandReply::resolve_text(std::string json_text) const {
    if (!m_slot || m_slot->used.exchange(true)) return;
    m_slot->sink(200, std::move(json_text));
}

void CommandReply::resolve(const Json& value) const {
    std::string text;
    // Strict dumping throws on invalid UTF-8. It runs before the slot is claimed, so reject() can
    // still send the error as the answer.
    try {
        text = value.dump(-1, ' ', false, Json::error_handler_t::strict);
    } catch (const std::exception& e) {
        reject(e.what());
        return;
    }
    resolve_text(std::move(text));
}

void CommandReply::reject(std::string error_text, RejectKind kind) const {
    if (!m_slot || m_slot->used.exchange(true)) return;
    // The page receives the text as a JSON string; invalid UTF-8 must not make the
    // error itself unwritable.
    m_slot->sink(kind == RejectKind::NotFound ? 404 : 400,
                 Json(std::move(error_text)).dump(-1, ' ', false, Json::error_handler_t::replace));
}

bool CommandReply::answered() const { return m_slot && m_slot->used.load(); }

}  // namespace velsor::shell
