/*
 * Sends one bounded search request, gathers the body in memory as it streams in, and returns
 * either the answer or a failure that names the stage it reached. The other functions pick the
 * base address before a request and turn the answer's bytes and JSON members into text after it.
 */
#include "ai/search/search_request.hpp"

#include "ai/tools/address_check.hpp"
#include "util/build_switches.hpp"
#include "util/charset.hpp"
#include "util/secret_text.hpp"
#include "util/utf8.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace velsor::ai::search {
namespace {

using namespace std::chrono_literals;

constexpr size_t kMaxBody = 5 * 1024 * 1024;

// A service the caller aimed at this machine (a test's stand-in) may answer
// from it; the real services and every redirect from them reach only public
// addresses.
tools::Loopback loopback_for(std::string_view url) {
    // Each prefix runs past the host to a ":" or "/", so a longer host name such as
    // 127.0.0.1.example does not match. The name localhost and https addresses stay refused too.
    for (std::string_view local : {"http://127.0.0.1:", "http://127.0.0.1/", "http://[::1]:", "http://[::1]/"}) {
        if (url.starts_with(local)) return tools::Loopback::Allowed;
    }
    return tools::Loopback::Refused;
}

}  // namespace

std::expected<SearchAnswer, SearchFailure> search_request(http::Method method, std::string url,
                                                          std::vector<http::Header> headers, std::string body,
                                                          std::string_view api_key, Keyed keyed) {
    http::Request request;
    request.method = method;
    request.url = std::move(url);
    request.headers = std::move(headers);
    request.body = std::move(body);
    request.limits = {.connect = 10s, .total = 30s, .max_body = kMaxBody};
    request.redirects = keyed == Keyed::Yes ? http::Redirects::SameHostHttps : http::Redirects::Any;
    request.max_redirects = 10;
    // Must read request.url, since url was moved from above.
    request.allow_address = tools::public_addresses_only(loopback_for(request.url));

    SearchAnswer answer;
    // Set by the head callback, so a failure that follows can be told apart as Read rather than
    // Send.
    bool head_arrived = false;
    auto head = http::stream(request, {.on_head =
                                           [&](const http::ResponseHead&) {
                                               head_arrived = true;
                                               return true;
                                           },
                                       .on_body =
                                           [&](std::string_view piece) {
                                               answer.body.append(piece);
                                               return true;
                                           }});
    if (!head) {
        auto stage = head_arrived ? SearchFailure::Read : SearchFailure::Send;
        // The key is taken out here, before the message leaves, because the providers put it into
        // their own error texts unchanged.
        return std::unexpected(SearchFailure{stage, without_secrets(head.error().message, std::array{std::string(api_key)})});
    }
    answer.head = std::move(*head);
    return answer;
}

std::string base_url_or(std::string_view service_base, const std::optional<std::string>& override_base) {
    // A given override wins even when it is empty, whereas an empty test setting is ignored and
    // falls through to the service's address.
    if (override_base) return *override_base;
    if (const char* aimed = build::test_override("VELSOR_SEARCH_BASE_URL"); aimed && *aimed) return aimed;
    return std::string(service_base);
}

std::string body_text(const SearchAnswer& answer) {
    return charset::decode_body_text(answer.body, answer.head.header("Content-Type"));
}

// A hit such as {"title": 5}, or one that is not an object, gives an empty text instead of an
// exception.
std::string member_text(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) return {};
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return {};
    return it->get<std::string>();
}

}  // namespace velsor::ai::search
