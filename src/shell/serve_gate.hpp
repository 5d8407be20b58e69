#pragma once
// Who may talk to the serve backend. Every request must name the served host
// and port and carry the run's token: as a bearer header (the page's own calls
// and the tests), or as the cookie that opening the printed address sets. The
// cookie alone is not enough for a call: browsers send it with requests that
// other pages on 127.0.0.1 start (cookies ignore ports), so those must also be
// JSON and come from the served origin, which a form, an image or a page on
// another port cannot fake.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velsor::shell {

// Larger than any command needs (a 100 MB file as a number per byte is about
// 360 MB of text, read as it streams in); bigger bodies are refused unread.
inline constexpr uint64_t kMaxRequestBody = 512ull << 20;

struct GateRequest {
    std::string_view method;
    std::string_view path;
    std::optional<std::string_view> query_token;  // ?token= of the page's address
    std::optional<std::string_view> host;
    std::optional<std::string_view> authorization;
    std::optional<std::string_view> cookie;
    std::optional<std::string_view> content_type;
    std::optional<std::string_view> sec_fetch_site;
    std::optional<std::string_view> origin;
    std::optional<uint64_t> content_length;
    bool chunked_body = false;
};

struct GateRefusal {
    int status;
    std::string text;
};

class ServeGate {
public:
    // `authority` is the served "host:port" as the printed address shows it.
    ServeGate(std::string token, std::string authority);

    // nullopt lets the request through.
    std::optional<GateRefusal> check(const GateRequest& request) const;

    // The page's address with a right ?token= sets this cookie.
    bool opens_page(const GateRequest& request) const;
    std::string set_cookie_header() const;

private:
    bool token_equals(std::string_view candidate) const;
    std::optional<std::string_view> cookie_token(std::string_view cookie_header) const;

    std::string m_token;
    std::string m_authority;
    std::string m_origin;
    std::string m_cookie_name;
};

}  // namespace velsor::shell
