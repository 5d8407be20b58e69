#include "shell/serve_gate.hpp"

#include "util/text.hpp"

#include <fmt/format.h>
#include <openssl/crypto.h>

namespace velsor::shell {
namespace {

// HTTP's optional white space around a header's parts.
constexpr std::string_view kHeaderSpace = " \t";

// "application/json; charset=utf-8" is JSON; "text/plain" (what a form or a
// script without headers sends) is not.
bool is_json(std::optional<std::string_view> content_type) {
    if (!content_type) return false;
    auto media = text::trim_view(content_type->substr(0, content_type->find(';')), kHeaderSpace);
    return text::equals_ignoring_ascii_case(media, "application/json");
}

GateRefusal forbidden(std::string text) { return {403, std::move(text)}; }

}  // namespace

ServeGate::ServeGate(std::string token, std::string authority)
    : m_token(std::move(token)), m_authority(std::move(authority)), m_origin("http://" + m_authority),
      // One cookie per port: two runs side by side in one browser must not
      // overwrite each other's token.
      m_cookie_name("velsor_token_" + m_authority.substr(m_authority.rfind(':') + 1)) {}

bool ServeGate::token_equals(std::string_view candidate) const {
    return candidate.size() == m_token.size() && CRYPTO_memcmp(candidate.data(), m_token.data(), m_token.size()) == 0;
}

std::optional<std::string_view> ServeGate::cookie_token(std::string_view header) const {
    while (!header.empty()) {
        auto end = header.find(';');
        auto pair = text::trim_view(header.substr(0, end), kHeaderSpace);
        auto eq = pair.find('=');
        if (eq != std::string_view::npos && pair.substr(0, eq) == m_cookie_name) return pair.substr(eq + 1);
        if (end == std::string_view::npos) break;
        header.remove_prefix(end + 1);
    }
    return std::nullopt;
}

bool ServeGate::opens_page(const GateRequest& r) const {
    return r.method == "GET" && (r.path == "/" || r.path == "/index.html") && r.query_token && token_equals(*r.query_token);
}

std::string ServeGate::set_cookie_header() const {
    return fmt::format("{}={}; Path=/; HttpOnly; SameSite=Strict", m_cookie_name, m_token);
}

std::optional<GateRefusal> ServeGate::check(const GateRequest& r) const {
    // A page of another name that resolves to this address (DNS rebinding)
    // gets nothing.
    if (!r.host || *r.host != m_authority) return forbidden(fmt::format("This server answers only for {}.", m_authority));

    bool by_bearer = false;
    if (r.authorization) {
        auto value = *r.authorization;
        by_bearer = value.starts_with("Bearer ") && token_equals(value.substr(7));
        if (!by_bearer) return GateRefusal{401, "This server needs the run's token."};
    }
    bool by_cookie = false;
    if (!by_bearer) {
        if (r.query_token) {
            if (!opens_page(r)) return GateRefusal{401, "This server needs the run's token."};
        } else {
            auto cookie = r.cookie ? cookie_token(*r.cookie) : std::nullopt;
            by_cookie = cookie && token_equals(*cookie);
            if (!by_cookie) return GateRefusal{401, "This server needs the run's token."};
        }
    }

    if (!by_bearer) {
        // The browser names where a request comes from; anything but this
        // origin (or, for a page, the user's own typing: "none") is refused.
        bool same_origin_site = r.sec_fetch_site && *r.sec_fetch_site == "same-origin";
        if (r.origin && *r.origin != m_origin) return forbidden("Requests from other pages are refused.");
        if (r.method == "GET" || r.method == "HEAD") {
            if (r.sec_fetch_site && !same_origin_site && *r.sec_fetch_site != "none")
                return forbidden("Requests from other pages are refused.");
        } else {
            bool from_origin = same_origin_site || (!r.sec_fetch_site && r.origin == std::string_view(m_origin));
            if (!is_json(r.content_type) || !from_origin)
                return forbidden("A call without the bearer header must be JSON from the application's own page.");
        }
    }

    if (r.chunked_body) return GateRefusal{411, "A request body needs a Content-Length."};
    if (r.content_length && *r.content_length > kMaxRequestBody)
        return GateRefusal{413, fmt::format("The request body is larger than {} MiB.", kMaxRequestBody >> 20)};
    return std::nullopt;
}

}  // namespace velsor::shell
