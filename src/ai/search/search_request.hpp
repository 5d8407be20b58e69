#pragma once
// What the four providers share: the request bounds, the base addresses and
// how an answer is fetched and told apart from a failure.

#include "ai/search/search_provider.hpp"
#include "util/http/http_client.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velsor::ai::search {

enum class Keyed { No, Yes };

struct SearchAnswer {
    http::ResponseHead head;
    std::string body;
};

// A failure before an answer arrived (Send), or while its body was read (Read).
struct SearchFailure {
    enum Stage { Send, Read } stage;
    std::string message;  // the key already taken out
};

// GET (or POST with a JSON body) bounded to 10 s for the connection, 30 s in
// all and 5 MiB of body. Requests that carry a key follow redirects only to
// the same host over https; others follow up to 10 of any kind. Every
// connection, redirects included, reaches public addresses only (a service
// aimed at 127.0.0.1 or ::1 may also answer from there).
std::expected<SearchAnswer, SearchFailure> search_request(http::Method method, std::string url,
                                                          std::vector<http::Header> headers, std::string body,
                                                          std::string_view api_key, Keyed keyed);

// The service's address, unless the test build was pointed elsewhere
// (VELSOR_SEARCH_BASE_URL, in the window-test program only).
std::string base_url_or(std::string_view service_base, const std::optional<std::string>& override_base);

// The body as text in the charset its Content-Type names (UTF-8 when none or
// unknown), ill-formed sequences as U+FFFD.
std::string body_text(const SearchAnswer& answer);

// The text of a JSON member that is a string, else the empty text.
std::string member_text(const nlohmann::json& object, const char* key);

}  // namespace velsor::ai::search
