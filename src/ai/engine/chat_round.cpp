#include "ai/engine/chat_round.hpp"

#include "ai/engine/chat_stream.hpp"
#include "ai/engine/run_events.hpp"
#include "util/http/http_client.hpp"
#include "util/json_text.hpp"

#include <fmt/format.h>

#include <optional>

namespace velsor::ai {
namespace {

using nlohmann::json;

// An error answer is read whole, within reason.
constexpr size_t kErrorBodyLimit = 16 * 1024 * 1024;
// A body that is no event stream is read whole up to this size: an error
// object, or a reply sent in one piece (as long as one event line may be).
constexpr size_t kPlainBodyLimit = kStreamLineLimit;
// A reply's text and tool calls together, however they are cut into events:
// as much as the longest line, far above any real answer.
constexpr size_t kReplyLimit = kStreamLineLimit;
// The bytes of the stream itself. Each event wraps a few characters in a
// hundred or two of JSON, so a long real answer takes many times its text on
// the wire; this still ends a service that sends empty events forever.
constexpr size_t kStreamBodyLimit = 16 * kReplyLimit;

// An error object in place of an answer: {"error": {...}} without "choices".
std::optional<std::string> error_object_of(const json& value) {
    if (!value.is_object() || value.contains("choices")) return std::nullopt;
    auto it = value.find("error");
    if (it == value.end() || it->is_null()) return std::nullopt;
    return it->dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<std::string> error_object_of(std::string_view text) {
    auto parsed = json_text::parse_value(text);
    if (!parsed) return std::nullopt;
    return error_object_of(*parsed);
}

// A body that ends with neither a finish reason nor "[DONE]" was cut off on
// the way (a proxy, a dropped connection the server closed cleanly): what came
// stays on the page, and the user learns that it is not the whole answer.
std::string cut_off_text(bool anything_came) {
    return anything_came
               ? "The reply ended before the service finished it (no finish reason, no [DONE]). The text above is "
                 "all that arrived; send your message again to get the whole answer."
               : "The reply ended before the service sent an answer (no finish reason, no [DONE]). Send your message "
                 "again; if this goes on, check the service address.";
}

std::string too_long_text() {
    return http::body_limit_text(kReplyLimit) +
           " without the service finishing it. The text above is all that was kept; ask for a shorter answer.";
}

}  // namespace

RoundResult stream_round(const RoundRequest& round_request, const RunEvents& events) {
    const auto& cancelled = round_request.cancelled;
    http::Request request;
    request.method = http::Method::Post;
    request.url = round_request.url;
    request.headers = {{"Authorization", "Bearer " + round_request.config.api_key},
                       {"Content-Type", "application/json"}};
    request.body = chat_request_body(round_request.config, round_request.messages, round_request.tools);
    request.limits.connect = round_request.limits.connect;
    request.limits.first_byte = round_request.limits.first_byte;
    request.limits.idle = round_request.limits.idle;
    request.limits.max_body = kStreamBodyLimit;
    request.cancelled = cancelled;

    long status = 0;
    bool success_status = false;
    bool stopped_by_cancel = false;
    std::string error_body;
    std::string plain_body;  // the start of a body that held no event line
    bool saw_event_line = false;
    bool line_too_long = false;  // the rest of the answer cannot be read: never "done"
    bool reply_too_long = false;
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
        line_too_long = !lines.feed(piece, [&](std::string_view data) {
            saw_event_line = true;
            if (stream_error_object) return;
            if (auto error = error_object_of(data)) {
                stream_error_object = error;
                return;
            }
            auto chunk = read_sse_chunk(data);
            if (!chunk) return;
            round.apply(*chunk, [&](const std::string& content) { events.stream("delta", content); });
        });
        reply_too_long = round.size() > kReplyLimit;
        return !stream_error_object && !line_too_long && !reply_too_long;
    };

    auto outcome = http::stream(request, handlers);
    RoundResult result;
    result.ended = true;
    if (stopped_by_cancel || (!outcome && outcome.error().kind == http::ErrorKind::Cancelled)) {
        result.status = events.end_cancelled();
        return result;
    }
    if (line_too_long) {
        result.status = events.end_with_error("Stream read error: " + SseLineReader::overflow_text(),
                                              SseLineReader::overflow_text());
        return result;
    }
    if (reply_too_long) {
        result.status = events.end_with_error("Stream read error: " + too_long_text(), too_long_text());
        return result;
    }
    if (!outcome) {
        if (status == 0) {
            std::string text = fmt::format("Request failed: {}", outcome.error().message);
            result.status = events.end_with_error(text, text);
        } else if (success_status) {
            result.status = events.end_with_error(fmt::format("Stream read error: {}", outcome.error().message),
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
        result.status = events.end_with_error(text, text);
        return result;
    }
    // A body without a single event line may be one JSON answer: an error
    // object, or a reply sent whole instead of streamed.
    bool whole_reply = false;
    if (!stream_error_object && !saw_event_line && !lines.saw_done()) {
        auto parsed = json_text::parse_value(plain_body);
        if (parsed) stream_error_object = error_object_of(*parsed);
        if (parsed && !stream_error_object) {
            auto chunk = whole_reply_chunk(*parsed);
            if (!chunk) {
                std::string text = fmt::format("API error ({}): the answer is neither an event stream nor a chat reply",
                                               http::status_text(status));
                result.status = events.end_with_error(text, text);
                return result;
            }
            round.apply(*chunk, [&](const std::string& content) { events.stream("delta", content); });
            whole_reply = true;
        }
    }
    if (stream_error_object) {
        std::string text = fmt::format("API error ({}): {}", http::status_text(status), *stream_error_object);
        result.status = events.end_with_error(text, text);
        return result;
    }
    if (!whole_reply && !round.finish_reason() && !lines.saw_done()) {
        const std::string cause = cut_off_text(!round.text().empty() || round.has_tool_calls());
        result.status = events.end_with_error("Stream read error: " + cause, cause);
        return result;
    }
    result.ended = false;
    result.text = round.text();
    result.calls = round.requested_tool_calls();
    result.finish_reason = round.finish_reason();
    return result;
}

}  // namespace velsor::ai
