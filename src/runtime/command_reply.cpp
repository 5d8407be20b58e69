/*
 * Carries the answer of a call to its sink as a status and a JSON body. resolve() and answer()
 * both end in resolve_text() or reject(), which claim the slot's shared flag before they touch the
 * sink. result_sink() works the other way and turns status and body back into a Result.
 */
#include "runtime/command_reply.hpp"

#include <atomic>

namespace velsor {

using Json = nlohmann::json;

struct CommandReply::Slot {
    Sink sink;
    std::atomic<bool> used{false};
};

CommandReply::CommandReply(Sink sink) : m_slot(std::make_shared<Slot>()) { m_slot->sink = std::move(sink); }

void CommandReply::resolve_text(std::string json_text) const {
    // exchange() sets the flag and reads its old value in one step, so of two threads answering
    // together just one gets false and goes on.
    if (!m_slot || m_slot->used.exchange(true)) return;
    m_slot->sink(200, std::move(json_text));
}

void CommandReply::resolve(const Json& value) const {
    std::string text;
    try {
        // Strict dumping throws on invalid UTF-8. The slot is still unclaimed then, so reject()
        // can answer with 400.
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

void CommandReply::answer(Result<std::string> result) const {
    if (result) resolve_text(std::move(*result));
    else reject(std::move(result.error()));
}

CommandReply::Sink CommandReply::result_sink(std::function<void(Result<std::string>)> on_result) {
    return [on_result = std::move(on_result)](int status, std::string body) {
        if (status == 200) {
            on_result(std::move(body));
            return;
        }
        // The body of an error is the text as a JSON string.
        std::string text = body;
        // A body that is not a JSON string is handed on unchanged.
        try {
            text = Json::parse(body).get<std::string>();
        } catch (const std::exception&) {
        }
        on_result(fail(std::move(text)));
    };
}

bool CommandReply::answered() const { return m_slot && m_slot->used.load(); }

}  // namespace velsor
