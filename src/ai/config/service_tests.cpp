/*
 * Checks settings by live calls and turns each outcome into one line of text. The chat check posts
 * a one-message request and judges it by the HTTP status alone; the search check runs a real query
 * and needs at least one hit. Both work from the values passed in.
 */
#include "ai/config/service_tests.hpp"

#include "ai/search/search_provider.hpp"
#include "util/http/http_client.hpp"
#include "util/secret_text.hpp"
#include "util/utf8.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace velsor::ai {
namespace {

using namespace std::chrono_literals;

// An error page is shown whole; past this size it is not worth holding.
constexpr size_t kMaxErrorBody = 16 * 1024 * 1024;

}  // namespace

Result<std::string> test_connection(const AiConfig& config) {
    // The generic JSON object keeps its keys sorted: max_tokens, messages, model.
    nlohmann::json body{{"max_tokens", 16},
                        {"messages", nlohmann::json::array({{{"content", "Hi"}, {"role", "user"}}})},
                        {"model", config.model}};
    http::Request request;
    request.method = http::Method::Post;
    request.url = chat_completions_url(config);
    request.headers = {{"Authorization", fmt::format("Bearer {}", config.api_key)},
                       {"Content-Type", "application/json"}};
    // The default strict handler makes dump() throw on text that is not valid UTF-8, which a model
    // name could hold; replace puts U+FFFD there instead.
    request.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    request.limits = {.connect = 10s, .total = 30s, .max_body = kMaxErrorBody};

    std::optional<long> status;
    std::string error_body;
    auto head = http::stream(request, {.on_head =
                                           [&](const http::ResponseHead& h) {
                                               // Kept outside the handler, because returning false
                                               // for a success ends the transfer early, and the
                                               // outcome then has to be judged by this status,
                                               // whatever `head` holds.
                                               status = h.status;
                                               return h.status < 200 || h.status > 299;  // a success needs no body
                                           },
                                       .on_body =
                                           [&](std::string_view piece) {
                                               error_body.append(piece);
                                               return true;
                                           }});
    // Still empty when no response head came, so only the transport's cause can be told.
    if (!status) {
        return fail(without_secrets(fmt::format("Connection failed: {}", head ? "no answer" : head.error().message),
                                    configured_keys(config)));
    }
    if (*status >= 200 && *status <= 299) return fmt::format("Connection successful ({})", config.model);
    if (!head) error_body.clear();  // a body that could not be read counts as empty
    return fail(without_secrets(fmt::format("Request failed ({}): {}", http::status_text(*status), utf8::lossy(error_body)),
                                configured_keys(config)));
}

Result<std::string> test_search(std::string_view provider, std::string_view api_key, std::optional<std::string> base_url) {
    auto chosen = search::make_search_provider(provider, std::move(base_url));
    // A provider error returns from here as it is. An empty list is no error to the provider but
    // fails the check below, so success means that results really came back.
    auto hits = VELSOR_TRY(chosen->search("test", api_key, 3));
    if (hits.empty()) return fail("No results returned");
    return fmt::format("Search OK ({})", chosen->name());
}

}  // namespace velsor::ai
