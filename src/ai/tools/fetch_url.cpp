// fetch_url: one public web page as plain text.

#include "ai/search/search_request.hpp"
#include "ai/tools/builtin_tools.hpp"
#include "ai/tools/page_text.hpp"
#include "ai/tools/tool_args.hpp"
#include "ai/tools/web_tools.hpp"
#include "util/build_switches.hpp"
#include "util/http/http_client.hpp"
#include "util/text_case.hpp"

#include <fmt/format.h>

#include <charconv>

namespace velsor::ai::tools {
namespace {

// Applied twice: to the declared length before the body is read, and to the extracted text at the
// end. A body of 3 MiB without a declared length stays under kReadLimit, but is still refused if
// its text is over 2 MiB.
constexpr size_t kDeclaredLimit = 2'097'152;
// Read at most this much of a body that declares no length (or lies about it).
constexpr size_t kReadLimit = 4 * 1'048'576;
constexpr auto kTotalTime = std::chrono::seconds(15);
constexpr const char* kPrivateRefused = "Access to local/private addresses is not allowed";

std::string too_large(size_t bytes) { return fmt::format("Response too large: {} bytes (max 2MB)", bytes); }

// The whole trimmed value must be a number. "123abc", "-1" or a value too big for size_t gives
// nullopt, the same as a missing header, and then only the limits on the received data apply.
std::optional<size_t> declared_length(const http::ResponseHead& head) {
    auto value = head.header("Content-Length");
    if (!value) return std::nullopt;
    std::string_view text = trim_white_space(*value);
    size_t length = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), length);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return length;
}

}  // namespace

// Only the exact value "1" allows loopback; an unset variable or a value such as "true" leaves it
// refused.
Loopback fetch_loopback_allowance() {
    const char* value = build::test_override("VELSOR_FETCH_ALLOW_LOOPBACK");
    if (value && std::string_view(value) == "1") return Loopback::Allowed;
    return Loopback::Refused;
}

std::string fetch_url_tool(const nlohmann::json& args, Loopback loopback) {
    const std::string url = string_arg_or(args, "url", "");
    if (is_blank(url)) return "Please provide a URL to fetch";
    if (!url.starts_with("http://") && !url.starts_with("https://")) return "Only http and https URLs are allowed";
    if (loopback == Loopback::Refused && has_private_address_text(url)) return kPrivateRefused;

    http::Request request;
    request.url = url;
    request.headers = {{"User-Agent", "Mozilla/5.0 (compatible; Velsor/1.0)"}};
    request.limits.total = kTotalTime;
    // A redirect is not followed: its 3xx status falls outside 200 to 299 and is reported as an
    // HTTP error, so the target needs a fetch of its own with the same checks.
    request.redirects = http::Redirects::None;
    // The text screen misses numeric forms and names that resolve inward:
    // every connection is judged on the address it is about to reach.
    request.allow_address = public_addresses_only(loopback);

    // The handlers below write to these locals by reference. The first reason to stop is kept in
    // `refusal`, and the handler then returns false to end the transfer.
    std::optional<std::string> refusal;
    bool head_arrived = false;
    std::string body;
    http::StreamHandlers handlers;
    handlers.on_head = [&](const http::ResponseHead& head) {
        head_arrived = true;
        if (head.status < 200 || head.status > 299) {
            refusal = "HTTP error: " + http::status_text(head.status);
        } else if (auto length = declared_length(head); length && *length > kDeclaredLimit) {
            refusal = too_large(*length);
        }
        return !refusal;
    };
    handlers.on_body = [&](std::string_view piece) {
        // The piece is added before the size is tested, so the body can pass kReadLimit by up to
        // one piece. The message gives the bytes received so far, not the size of the page.
        body.append(piece);
        if (body.size() <= kReadLimit) return true;
        refusal = too_large(body.size());
        return false;
    };
    auto head = http::stream(request, handlers);
    if (!head) {
        if (head.error().kind == http::ErrorKind::AddressRefused) return kPrivateRefused;
        // `head_arrived` tells a failure while the body was being read from one before any
        // response came.
        return (head_arrived ? "Failed to read response: " : "Fetch failed: ") + head.error().message;
    }
    // Reached only when stream returns a head, so a reason set by a handler is reported only if a
    // stopped transfer does not count as an error there.
    if (refusal) return *refusal;
    const std::string text = search::body_text({*head, std::move(body)});
    if (text.size() > kDeclaredLimit) return too_large(text.size());
    return page_result_text(text, url);
}

std::shared_ptr<Tool> make_fetch_url_tool() {
    return make_builtin_tool(
        "fetch_url",
        "Fetch and read the text content of a web page. Use after web_search to read full article content from a "
        "URL. Returns cleaned text (HTML tags stripped). Only http/https URLs allowed.",
        [] { return object_schema({{"url", "string", "The URL to fetch (http or https)"}}, {"url"}); },
        [](const nlohmann::json& args, ToolContext&) -> ToolOutcome {
            return fetch_url_tool(args, fetch_loopback_allowance());
        });
}

}  // namespace velsor::ai::tools
