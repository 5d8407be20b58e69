/*
 * Performs HTTP requests with libcurl and passes the answer to the caller's handlers as it
 * arrives. stream() checks the address, then runs one transfer per hop and decides itself whether
 * a redirect may be followed. During a transfer the libcurl callbacks share one Hop record, where
 * they note when bytes arrive, gather the head, count the body and write down why they ended it.
 * The total time limit spans all hops, while the first-byte and idle limits start anew with each.
 * fetch() is stream() with a handler that gathers the body.
 */
#include "util/http/http_client.hpp"
#include "util/http/curl_library.hpp"
#include "util/text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace velsor::http {
namespace {

using Clock = std::chrono::steady_clock;

// Only reached once stream() has found the library loaded.
const CurlLibrary& lib() { return *curl_library(); }

// A header line that could smuggle a second header or end the head early.
bool sendable(const Header& h) {
    // A line break would start another header, and a zero byte would cut the line short, since it
    // is passed on as a C string.
    auto bad = [](char c) { return c == '\r' || c == '\n' || c == '\0'; };
    if (h.name.empty() || std::ranges::any_of(h.name, bad) || h.name.find(':') != std::string::npos) return false;
    return std::ranges::none_of(h.value, bad);
}

// Why a transfer was ended from one of our callbacks, which libcurl only
// reports as "aborted" or "write error".
enum class Stop { None, Done, Cancelled, FirstByte, Idle, BodyTooLarge, AddressRefused };

// What the callbacks of one transfer share, reached through the user pointer each of them gets. It
// holds plain pointers to the request and handlers, so both must outlive the transfer;
// perform_hop() keeps it on its stack while easy_perform() runs.
struct Hop {
    const Request* request = nullptr;
    const StreamHandlers* handlers = nullptr;
    CURL* curl = nullptr;
    Clock::time_point started;
    // Set at the first byte of the answer's head: an interim (1xx) head is no
    // answer, so a service sending one every second cannot hold a request past
    // its first-byte bound.
    std::optional<Clock::time_point> last_byte;
    bool interim = false;  // the head being read is a 1xx one
    ResponseHead head;
    bool head_done = false;  // the final answer's head was handed over
    bool redirect = false;   // this answer is a redirect to follow; its body is dropped
    size_t body_bytes = 0;
    Stop stop = Stop::None;
};

// libcurl calls this once for each complete header line, the status line and the closing blank
// line included. Any return other than `n` makes it end the transfer.
size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto& hop = *static_cast<Hop*>(user);
    size_t n = size * count;
    std::string_view line(data, n);
    if (line.starts_with("HTTP/")) {  // a new answer begins (after 1xx, or a fresh hop)
        // "HTTP/1.1 102 Processing": the code's first digit follows the first blank.
        const size_t blank = line.find(' ');
        hop.interim = blank != std::string_view::npos && blank + 1 < line.size() && line[blank + 1] == '1';
        if (!hop.interim) hop.last_byte = Clock::now();
        // Headers of an interim answer must not mix with those of the final one.
        hop.head.headers.clear();
        return n;
    }
    if (!hop.interim) hop.last_byte = Clock::now();
    if (line == "\r\n" || line == "\n") {
        long status = 0;
        lib().easy_getinfo(hop.curl, CURLINFO_RESPONSE_CODE, &status);
        if (status < 200) return n;  // an interim answer; the real one follows
        hop.head.status = status;
        // Only a GET with redirects allowed and a Location present is followed; any other 3xx
        // answer goes to the caller as it is. on_head is not called for a followed redirect, so
        // handlers see just the final head.
        bool follows = hop.request->method == Method::Get && hop.request->redirects != Redirects::None &&
                       status >= 300 && status < 400 && hop.head.header("Location").has_value();
        if (follows) {
            hop.redirect = true;
            return n;
        }
        char* url = nullptr;
        lib().easy_getinfo(hop.curl, CURLINFO_EFFECTIVE_URL, &url);
        if (url) hop.head.url = url;
        hop.head_done = true;
        // A false from on_head ends the transfer early yet counts as success: Stop::Done makes
        // perform_hop() return the head despite libcurl's write error.
        if (hop.handlers->on_head && !hop.handlers->on_head(hop.head)) {
            hop.stop = Stop::Done;
            return 0;
        }
        return n;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return n;
    auto trim = [](std::string_view s) { return text::trim_view(s, " \t\r\n"); };
    hop.head.headers.push_back({std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))});
    return n;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto& hop = *static_cast<Hop*>(user);
    size_t n = size * count;
    hop.last_byte = Clock::now();
    // A redirect's body is not passed on and does not count toward max_body, but its bytes still
    // keep the idle clock fresh.
    if (hop.redirect) return n;
    hop.body_bytes += n;
    // Tested before the piece is handed over: with a limit of 1000 and 900 bytes passed on, a
    // piece of 200 makes 1100 and is dropped whole.
    if (hop.body_bytes > hop.request->limits.max_body) {
        hop.stop = Stop::BodyTooLarge;
        return 0;
    }
    if (hop.handlers->on_body && !hop.handlers->on_body(std::string_view(data, n))) {
        hop.stop = Stop::Done;
        return 0;
    }
    return n;
}

// libcurl calls this often during a transfer and about once a second when nothing moves, so
// cancelling and both time limits can take effect about a second late. A return other than 0
// aborts the transfer.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& hop = *static_cast<Hop*>(user);
    const Limits& limits = hop.request->limits;
    auto now = Clock::now();
    if (hop.request->cancelled && hop.request->cancelled()) {
        hop.stop = Stop::Cancelled;
        return 1;
    }
    // One of the two limits applies at a time: first_byte counts from the start of the hop,
    // connecting included, and idle takes over once last_byte is set. A limit that is not set does
    // not end the transfer.
    if (!hop.last_byte) {
        if (limits.first_byte && now - hop.started > *limits.first_byte) {
            hop.stop = Stop::FirstByte;
            return 1;
        }
    } else if (limits.idle && now - *hop.last_byte > *limits.idle) {
        hop.stop = Stop::Idle;
        return 1;
    }
    return 0;
}

// Runs after the name is resolved and before connecting, so the request's own test sees the
// numeric address that would be used, and sees it for each address libcurl tries.
curl_socket_t on_open_socket(void* user, curlsocktype, curl_sockaddr* address) {
    auto& hop = *static_cast<Hop*>(user);
    if (hop.request->allow_address &&
        !hop.request->allow_address(&address->addr, static_cast<socklen_t>(address->addrlen))) {
        hop.stop = Stop::AddressRefused;
        return CURL_SOCKET_BAD;
    }
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

ErrorKind kind_of(CURLcode code) {
    switch (code) {
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_BAD_FUNCTION_ARGUMENT: return ErrorKind::InvalidRequest;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return ErrorKind::Resolve;
    case CURLE_COULDNT_CONNECT: return ErrorKind::Connect;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE: return ErrorKind::Tls;
    case CURLE_OPERATION_TIMEDOUT: return ErrorKind::Timeout;
    default: return ErrorKind::Transfer;
    }
}

std::string millis(std::chrono::milliseconds d) { return fmt::format("{} ms", d.count()); }

// Uses the largest unit that divides evenly, so the number is exact: 2097152 gives "2 MiB",
// 1572864 gives "1536 KiB" and 1500 gives "1500 bytes".
std::string byte_count(size_t bytes) {
    if (bytes >= (size_t{1} << 20) && bytes % (size_t{1} << 20) == 0) return fmt::format("{} MiB", bytes >> 20);
    if (bytes >= 1024 && bytes % 1024 == 0) return fmt::format("{} KiB", bytes >> 10);
    return fmt::format("{} bytes", bytes);
}

// The stop reason is looked at first because libcurl only knows that a callback ended the
// transfer. The two time limits are dereferenced without a test, which holds because on_progress()
// sets FirstByte or Idle only when that limit is present.
Error error_of(const Hop& hop, CURLcode code, const char* detail) {
    const Limits& limits = hop.request->limits;
    switch (hop.stop) {
    case Stop::Cancelled: return {ErrorKind::Cancelled, "Request cancelled"};
    case Stop::FirstByte:
        return {ErrorKind::Timeout, fmt::format("No response within {}", millis(*limits.first_byte))};
    case Stop::Idle: return {ErrorKind::Timeout, fmt::format("No data received for {}", millis(*limits.idle))};
    case Stop::BodyTooLarge:
        return {ErrorKind::BodyTooLarge, body_limit_text(limits.max_body)};
    case Stop::AddressRefused: return {ErrorKind::AddressRefused, "Connection to this address is not allowed"};
    case Stop::None:
    case Stop::Done: break;
    }
    std::string text = lib().easy_strerror(code);
    if (detail && *detail) text = detail;
    return {kind_of(code), std::move(text)};
}

struct CurlUrl {
    CURLU* handle = lib().url();
    ~CurlUrl() { lib().url_cleanup(handle); }
    std::string part(CURLUPart which) const {
        char* value = nullptr;
        if (lib().url_get(handle, which, &value, 0) != CURLUE_OK || !value) return {};
        std::string out(value);
        lib().free(value);
        return out;
    }
};

bool is_https(const std::string& url) {
    CurlUrl parsed;
    if (lib().url_set(parsed.handle, CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;
    return text::equals_ignoring_ascii_case(parsed.part(CURLUPART_SCHEME), "https");
}

// The new address must be https, but the old one need not be: moving from http to https on one
// host passes. An address that cannot be parsed counts as no match.
bool same_host_https(const std::string& from, const std::string& to) {
    CurlUrl a, b;
    if (lib().url_set(a.handle, CURLUPART_URL, from.c_str(), 0) != CURLUE_OK) return false;
    if (lib().url_set(b.handle, CURLUPART_URL, to.c_str(), 0) != CURLUE_OK) return false;
    return text::equals_ignoring_ascii_case(b.part(CURLUPART_SCHEME), "https") &&
           text::equals_ignoring_ascii_case(a.part(CURLUPART_HOST), b.part(CURLUPART_HOST));
}

// Owns the handle and the header list, so each early return in perform_hop() releases both.
// libcurl does not copy the list, which must therefore last until the transfer is over.
struct EasyHandle {
    CURL* curl = lib().easy_init();
    curl_slist* headers = nullptr;
    ~EasyHandle() {
        lib().slist_free_all(headers);
        lib().easy_cleanup(curl);
    }
};

// One request and one answer; a redirect answer leaves its target in `next`.
Outcome<ResponseHead> perform_hop(const Request& request, const StreamHandlers& handlers, const std::string& url,
                                  std::optional<Clock::time_point> deadline, std::string& next) {
    EasyHandle easy;
    if (!easy.curl) return std::unexpected(Error{ErrorKind::Transfer, "Could not start an HTTP request"});
    CURL* curl = easy.curl;
    for (const Header& h : request.headers) {
        if (!sendable(h)) return std::unexpected(Error{ErrorKind::InvalidRequest, "Invalid HTTP header value"});
        // "Name:" with nothing after it is libcurl's form for "send none".
        std::string line = h.value.empty() ? h.name + ":" : fmt::format("{}: {}", h.name, h.value);
        easy.headers = lib().slist_append(easy.headers, line.c_str());
    }
    // No "Expect: 100-continue" round trip before a larger body.
    easy.headers = lib().slist_append(easy.headers, "Expect:");

    Hop hop;
    hop.request = &request;
    hop.handlers = &handlers;
    hop.curl = curl;
    hop.started = Clock::now();
    char detail[CURL_ERROR_SIZE] = {};

    lib().easy_setopt(curl, CURLOPT_URL, url.c_str());
    lib().easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects come back to stream(), which tests each target before it is requested.
    lib().easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    lib().easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    lib().easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    lib().easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    lib().easy_setopt(curl, CURLOPT_ERRORBUFFER, detail);
    lib().easy_setopt(curl, CURLOPT_HTTPHEADER, easy.headers);
    lib().easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
    lib().easy_setopt(curl, CURLOPT_HEADERDATA, &hop);
    lib().easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    lib().easy_setopt(curl, CURLOPT_WRITEDATA, &hop);
    // on_progress() is called only when this is 0.
    lib().easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    lib().easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
    lib().easy_setopt(curl, CURLOPT_XFERINFODATA, &hop);
    lib().easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, on_open_socket);
    lib().easy_setopt(curl, CURLOPT_OPENSOCKETDATA, &hop);
    // No proxy is used, environment settings included; through one, allow_address would be shown
    // the proxy's address instead of the server's.
    if (request.allow_address) lib().easy_setopt(curl, CURLOPT_NOPROXY, "*");
    if (request.method == Method::Post) {
        lib().easy_setopt(curl, CURLOPT_POST, 1L);
        // libcurl keeps only the pointer, so the body must stay unchanged until easy_perform()
        // returns. The size is given separately, so zero bytes in it are sent too.
        lib().easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
        lib().easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    }
    if (request.limits.connect) {
        lib().easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.limits.connect->count()));
    }
    if (request.limits.low_speed) {
        lib().easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, request.limits.low_speed->bytes_per_second);
        lib().easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.limits.low_speed->period.count()));
    }
    if (deadline) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
        // Zero has to be caught here, because libcurl takes a timeout of 0 as no limit. With a
        // total of 30000 ms and 12000 spent on earlier hops, this one gets 18000.
        if (left.count() <= 0) {
            return std::unexpected(
                Error{ErrorKind::Timeout, fmt::format("No complete answer within {}", millis(*request.limits.total))});
        }
        lib().easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
    }

    CURLcode code = lib().easy_perform(curl);
    if (code != CURLE_OK && hop.stop != Stop::Done) return std::unexpected(error_of(hop, code, detail));
    if (hop.redirect) {
        char* target = nullptr;
        lib().easy_getinfo(curl, CURLINFO_REDIRECT_URL, &target);
        // The string belongs to the handle and goes with it, so it is copied. libcurl has already
        // resolved a relative Location into a full address.
        next = target ? target : "";
        if (next.empty()) return std::unexpected(Error{ErrorKind::Transfer, "Redirect without a usable address"});
    }
    return hop.head;
}

}  // namespace

std::optional<std::string_view> ResponseHead::header(std::string_view name) const {
    for (const Header& h : headers) {
        if (text::equals_ignoring_ascii_case(h.name, name)) return h.value;
    }
    return std::nullopt;
}

std::string body_limit_text(size_t limit) {
    return fmt::format("The answer grew past {} and was cut off there", byte_count(limit));
}

Outcome<ResponseHead> stream(const Request& request, const StreamHandlers& handlers) {
    // Must come first: lib() dereferences the result without looking, and the transfers below rely
    // on it.
    if (const auto& library = curl_library(); !library)
        return std::unexpected(Error{ErrorKind::Transfer, "HTTP requests are unavailable: " + library.error()});
    // libcurl would guess "http://" for an address without a scheme and send
    // a key in clear; such an address is refused instead.
    std::string_view scheme = std::string_view(request.url).substr(0, request.url.find("://"));
    using text::equals_ignoring_ascii_case;
    if (request.url.find("://") == std::string::npos ||
        !(equals_ignoring_ascii_case(scheme, "http") || equals_ignoring_ascii_case(scheme, "https"))) {
        return std::unexpected(Error{ErrorKind::InvalidRequest,
                                     request.url.empty() ? "No URL given" : "The URL must begin with http:// or https://"});
    }
    if (request.redirects == Redirects::AnyHttps && !equals_ignoring_ascii_case(scheme, "https"))
        return std::unexpected(Error{ErrorKind::InvalidRequest, "The URL must begin with https://"});
    std::optional<Clock::time_point> deadline;
    if (request.limits.total) deadline = Clock::now() + *request.limits.total;
    std::string url = request.url;
    for (int hops = 0;; ++hops) {
        std::string next;
        auto head = perform_hop(request, handlers, url, deadline, next);
        if (!head || next.empty()) return head;
        // With max_redirects at 2, the redirects of hops 0 and 1 may be followed and one at hop 2
        // fails, so at most three requests are sent.
        if (hops >= request.max_redirects) {
            return std::unexpected(
                Error{ErrorKind::Transfer, fmt::format("Maximum ({}) redirects followed", request.max_redirects)});
        }
        if (request.redirects == Redirects::SameHostHttps && !same_host_https(url, next)) {
            return std::unexpected(Error{ErrorKind::RedirectRefused, "Redirect to another host or to plain http refused"});
        }
        if (request.redirects == Redirects::AnyHttps && !is_https(next))
            return std::unexpected(Error{ErrorKind::RedirectRefused, "Redirect to plain http refused"});
        url = std::move(next);
    }
}

// The handler writes into `response` by reference, which works because stream() returns only when
// the transfer is over. After a failure the part of the body already gathered is dropped.
Outcome<Response> fetch(const Request& request) {
    Response response;
    StreamHandlers handlers{
        .on_head = nullptr,
        .on_body =
            [&](std::string_view piece) {
                response.body.append(piece);
                return true;
            },
    };
    auto head = stream(request, handlers);
    if (!head) return std::unexpected(std::move(head.error()));
    response.head = std::move(*head);
    return response;
}

}  // namespace velsor::http
