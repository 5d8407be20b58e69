/*
 * Carries JSON-RPC messages to an MCP server over two kinds of connection behind one interface.
 * Each request takes a fresh id and one deadline, sends its message and hands back the result or
 * an error text. The stdio kind shares one stream between exchanges, so it has to skip what is not
 * its reply, answer the server's own requests and remember when the stream is beyond use. The HTTP
 * kind keeps no such state, as each message is its own POST. Neither takes a lock, so callers must
 * run one exchange at a time.
 */
#include "mcp/transport.hpp"

#include "mcp/json_rpc.hpp"
#include "util/http/http_client.hpp"
#include "util/text.hpp"
#include "util/utf8.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace velsor::mcp {
namespace {

using nlohmann::json;
using process::Child;

class StdioTransport final : public Transport {
public:
    explicit StdioTransport(Child child) : m_child(std::move(child)) {}
    // Dropping the transport ends the child as well, so a client discarded without shutdown()
    // leaves no server process running.
    ~StdioTransport() override { m_child.terminate(); }

    Result<json> request(const std::string& method, std::optional<json> params,
                         std::optional<Deadline> until) override {
        const uint64_t id = m_next_id++;
        // Fixed once for the whole exchange: writing, skipped lines and answers to the server all
        // use up the same time, so a talkative server cannot stretch it.
        const auto deadline = exchange_deadline(until);
        VELSOR_TRY(send(serialize_json_rpc_request({method, std::move(params), id}), deadline));
        // Replies are matched by id: notifications, late replies to requests
        // that timed out and stray lines are passed over until ours comes.
        for (;;) {
            auto line = m_child.read_line(deadline, kMaxLineBytes);
            if (!line) return fail(read_failure(line.error()));
            if (auto readable = check_reply_text(*line); !readable) {
                // Where this line ends and the next begins can no longer be trusted.
                m_dead = true;
                return fail(readable.error());
            }
            std::string_view text = text::trim_view(*line);
            auto message = classify_message(text);
            if (message.kind == IncomingMessage::Kind::Request) {
                // The server may be holding back our reply until it gets this answer, so it is
                // sent from inside the wait.
                VELSOR_TRY(answer_server_request(message, deadline));
                continue;
            }
            // If request 1 timed out and request 2 is waiting, the late reply with id 1 is dropped
            // here and reading goes on.
            if (message.kind != IncomingMessage::Kind::Response || message.id != id) continue;
            auto response = deserialize_json_rpc_response(text);
            if (!response) return fail(fmt::format("Parse response error: {} (raw: {})", response.error(), cut_text(text)));
            return response_outcome(*response);
        }
    }

    Status notify(const json& message, std::optional<Deadline> until) override {
        return send(message.dump(), exchange_deadline(until));
    }

    bool is_alive() override {
        if (m_dead) return false;
        // Once set, m_dead is never cleared; mcp_health_check drops such a client and tries a new
        // connection rather than reviving this one.
        if (!m_child.running()) m_dead = true;
        return !m_dead;
    }

    void shutdown() override { m_child.terminate(); }
    bool is_http() const override { return false; }

private:
    Status send(std::string text, Child::Clock::time_point deadline) {
        text += '\n';
        auto written = m_child.write_all(text, deadline);
        // A failed write may have left half a line in the pipe, and whatever followed would be
        // joined to it, so the connection is given up.
        if (!written) {
            m_dead = true;
            return fail(fmt::format("Write error: {}", written.error().message));
        }
        return {};
    }

    std::string read_failure(const Child::IoError& error) {
        switch (error.kind) {
            // The only failure here that leaves the connection usable, since a late reply is told
            // apart by its id. The others mark it dead.
            case Child::IoFailure::TimedOut: return "MCP request timed out (30s)";
            case Child::IoFailure::Closed: m_dead = true; return "MCP server closed connection";
            case Child::IoFailure::TooLong: m_dead = true; return "Read error: line longer than 16 MiB";
            case Child::IoFailure::Failed: break;
        }
        m_dead = true;
        return fmt::format("Read error: {}", error.message);
    }

    Status answer_server_request(const IncomingMessage& message, Child::Clock::time_point deadline) {
        json reply = {{"jsonrpc", "2.0"}, {"id", message.request_id}};
        if (message.method == "ping") {
            reply["result"] = json::object();
        } else {
            reply["error"] = {{"code", -32601}, {"message", "Method not found"}};
        }
        return send(reply.dump(), deadline);
    }

    Child m_child;
    uint64_t m_next_id = 1;
    bool m_dead = false;
};

class HttpTransport final : public Transport {
public:
    // A path `/mcp//` becomes `/mcp`, so post() reaches `/mcp/message` without doubled slashes.
    explicit HttpTransport(std::string url) : m_url(std::move(url)) {
        while (!m_url.empty() && m_url.back() == '/') m_url.pop_back();
    }

    Result<json> request(const std::string& method, std::optional<json> params,
                         std::optional<Deadline> until) override {
        const uint64_t id = m_next_id++;
        auto answer = post(serialize_json_rpc_request({method, std::move(params), id}), exchange_deadline(until));
        if (!answer) return fail(fmt::format("HTTP request failed: {}", answer.error().message));
        if (answer->head.status < 200 || answer->head.status > 299) {
            return fail(fmt::format("HTTP error: {}", http::status_text(answer->head.status)));
        }
        // The body is this exchange's alone: one that is not UTF-8 fails this request, nothing more.
        VELSOR_TRY(check_reply_text(answer->body));
        auto response = deserialize_json_rpc_response(answer->body);
        if (!response) return fail(fmt::format("Parse response error: {}", response.error()));
        return response_outcome(*response);
    }

    Status notify(const json& message, std::optional<Deadline> until) override {
        auto answer = post(message.dump(), exchange_deadline(until));
        if (!answer) return fail(fmt::format("HTTP notification failed: {}", answer.error().message));
        return {};
    }

    bool is_alive() override { return true; }
    void shutdown() override {}
    bool is_http() const override { return true; }

private:
    http::Outcome<http::Response> post(std::string body, Deadline deadline) {
        http::Request request;
        request.method = http::Method::Post;
        request.url = m_url + "/message";
        // The reply comes in this body: no Accept, as the server's contract has none.
        request.headers = {{"Content-Type", "application/json"}, {"Accept", ""}};
        request.body = std::move(body);
        // A deadline less than a millisecond away, or already past, would come out as zero or
        // negative; the floor of 1 ms keeps the limit positive.
        request.limits.total = std::max(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            deadline - std::chrono::steady_clock::now()),
                                        std::chrono::milliseconds(1));
        request.limits.max_body = kMaxLineBytes;
        return http::fetch(request);
    }

    std::string m_url;
    uint64_t m_next_id = 1;
};

}  // namespace

Deadline exchange_deadline(std::optional<Deadline> deadline) {
    const Deadline limit = std::chrono::steady_clock::now() + kRequestLimit;
    // A deadline five seconds away is kept, one sixty seconds away is brought down to thirty, and
    // none at all gives thirty.
    return deadline && *deadline < limit ? *deadline : limit;
}

std::unique_ptr<Transport> make_stdio_transport(process::Child child) {
    return std::make_unique<StdioTransport>(std::move(child));
}

std::unique_ptr<Transport> make_http_transport(std::string url) { return std::make_unique<HttpTransport>(std::move(url)); }

std::string cut_text(std::string_view text, size_t limit) {
    // When the limit falls inside a character, that character is left out whole: with a limit of
    // 2000, a two-byte one at offsets 1999 and 2000 cuts the text to 1999 bytes.
    return std::string(text.substr(0, utf8::floor_char_boundary(text, limit)));
}

}  // namespace velsor::mcp
