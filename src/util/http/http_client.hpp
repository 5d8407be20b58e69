#pragma once
// The program's one HTTP client, on libcurl: every outgoing request (chat
// service, search services, page fetches, downloads, MCP over HTTP) goes
// through here so that TLS checks, proxies, bounds and cancellation behave the
// same everywhere.
//
// A request is one easy handle. TLS is always verified; proxies come from the
// environment (http_proxy, https_proxy, no_proxy); only http and https are
// spoken. Redirects are followed only where the request says so, never for a
// POST, so a bearer key is never sent on to another host.

#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velsor::http {

// A request header with an empty value is not sent, and neither is a header
// of that name that libcurl would add by itself (its "Accept: */*").
struct Header {
    std::string name;
    std::string value;
};

enum class Method { Get, Post };

// A transfer slower than `bytes_per_second` for all of `period` is ended (Timeout).
struct LowSpeed {
    long bytes_per_second;
    std::chrono::seconds period;
};

// No body is read without a bound: a peer that keeps sending (an endless
// stream, a reply that never ends) is cut off here, whatever the caller does
// with the pieces. Far above any real answer of a chat, search or MCP peer;
// downloads set their own.
inline constexpr size_t kDefaultBodyLimit = size_t{16} << 20;

// Every time bound is optional; a missing one does not limit that phase. The
// body is always bounded.
struct Limits {
    std::optional<std::chrono::milliseconds> connect;     // resolving, connecting and the TLS handshake
    std::optional<std::chrono::milliseconds> first_byte;  // from the start until the response begins
    std::optional<std::chrono::milliseconds> idle;        // longest silence once the response has begun
    std::optional<std::chrono::milliseconds> total;       // the whole exchange, redirects included
    size_t max_body = kDefaultBodyLimit;                   // bytes of body accepted, else BodyTooLarge
    std::optional<LowSpeed> low_speed;                     // for long downloads, in place of an idle bound
};

enum class Redirects {
    None,           // a 3xx answer is returned as it is
    SameHostHttps,  // followed only to the same host over https (for requests that carry a key)
    Any,            // followed to any http or https address
    AnyHttps,       // https only, the request's own address included, to any host (signed downloads)
};

struct Request {
    Method method = Method::Get;
    std::string url;
    std::vector<Header> headers;
    std::string body;  // sent with POST
    Limits limits;
    Redirects redirects = Redirects::None;  // ignored for POST: never followed
    int max_redirects = 10;
    // Polled at least once a second while the request runs, in every phase;
    // true ends it with Cancelled.
    std::function<bool()> cancelled;
    // Consulted with the resolved address of every connection (redirects
    // included) before it is made; false refuses it with AddressRefused. When
    // set, proxies are not used, so that the judged address is the real peer.
    std::function<bool(const sockaddr* address, socklen_t length)> allow_address;
};

struct ResponseHead {
    long status = 0;
    std::vector<Header> headers;  // in the order received; names as sent
    std::string url;              // the address that answered (after redirects)

    // The first header of that name, compared without regard to ASCII case.
    std::optional<std::string_view> header(std::string_view name) const;
};

struct Response {
    ResponseHead head;
    std::string body;
};

enum class ErrorKind {
    InvalidRequest,  // empty or malformed URL, unsupported scheme, a header that cannot be sent
    Resolve,
    Connect,
    Tls,
    Timeout,
    Cancelled,
    BodyTooLarge,    // the body passed Limits::max_body; what came before was handed over
    AddressRefused,
    RedirectRefused,  // a redirect that the request's policy does not allow
    Transfer,         // the connection broke or the peer spoke no HTTP
};

struct Error {
    ErrorKind kind;
    std::string message;  // libcurl's words, never the request's headers or body
};

template <typename T>
using Outcome = std::expected<T, Error>;

// What a streamed request does with the answer as it arrives. on_head is called
// once, before any body byte, with the final (non-redirect) status and headers;
// returning false ends the exchange there with success. on_body gets each piece
// of body as it comes; returning false ends the exchange with success.
struct StreamHandlers {
    std::function<bool(const ResponseHead&)> on_head;
    std::function<bool(std::string_view piece)> on_body;
};

// Sends the request and hands the answer over as it arrives; the result is the
// head of the final answer (status 0 when it ended before a head arrived).
Outcome<ResponseHead> stream(const Request& request, const StreamHandlers& handlers);

// Sends the request and collects the whole body.
Outcome<Response> fetch(const Request& request);

// The error text of a body cut at `limit` bytes: "The answer grew past 16 MiB
// and was cut off there".
std::string body_limit_text(size_t limit);

// The IANA registry's reason phrase of a status code, or "<unknown status code>".
std::string_view reason_phrase(long status);

// "401 Unauthorized", "599 <unknown status code>".
std::string status_text(long status);

}  // namespace velsor::http
