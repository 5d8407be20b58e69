#pragma once
// The one answer to one page call, shared by the shell that received the call
// and the dispatcher that runs it. Copies share the same slot: the first
// answer wins, later ones are ignored. Safe to use from any thread.

#include "util/result.hpp"

#include <nlohmann/json.hpp>

#include <concepts>
#include <functional>
#include <memory>
#include <string>

namespace velsor {

enum class RejectKind { Error, NotFound };

class CommandReply {
public:
    // How the shell delivers an answer: an HTTP-like status (200, 400 for an
    // error, 404 for an unknown command) and the JSON body.
    using Sink = std::function<void(int status, std::string body)>;

    CommandReply() = default;
    explicit CommandReply(Sink sink);
    // For callers inside the program (tests, other commands) that want the
    // result itself: the compact JSON text or the error text.
    template <typename F>
        requires std::invocable<F&, Result<std::string>>
    CommandReply(F on_result) : CommandReply(result_sink(std::function<void(Result<std::string>)>(std::move(on_result)))) {}

    // `json_text` is the compact JSON of the result ("null" for nothing).
    void resolve_text(std::string json_text) const;
    void resolve(const nlohmann::json& value) const;
    void reject(std::string error_text, RejectKind kind = RejectKind::Error) const;
    // resolve_text for a value, reject for an error.
    void answer(Result<std::string> result) const;
    bool answered() const;

private:
    static Sink result_sink(std::function<void(Result<std::string>)> on_result);

    struct Slot;
    std::shared_ptr<Slot> m_slot;
};

}  // namespace velsor
