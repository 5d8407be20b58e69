/*
 * Reads the arguments into a CommandLine: one pass for the flags, then a separate choice of the
 * start-up path from the same arguments. A malformed --serve= endpoint ends the parse with an
 * error, while arguments the loop does not know are passed over. When --serve= is repeated, the
 * last one sets host and port.
 */
#include "app/command_line.hpp"

#include "app/startup_path.hpp"

#include <fmt/format.h>

#include <arpa/inet.h>

#include <charconv>

namespace velsor {
namespace {

struct Endpoint {
    std::string host;
    uint16_t port;
};

bool is_loopback(const std::string& host) {
    in_addr v4{};
    if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (::inet_pton(AF_INET6, host.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

Result<Endpoint> parse_endpoint(std::string_view text) {
    auto bad = [&](std::string_view why) {
        return fail(fmt::format("--serve={}: {}; use --serve=HOST:PORT with a loopback HOST such as 127.0.0.1", text, why));
    };
    std::string host;
    std::string_view port_text;
    if (text.starts_with('[')) {
        auto close = text.find(']');
        if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
            return bad("expected [IPV6]:PORT");
        }
        // The brackets are dropped: in "[::1]:8080" the closing one is at 4, so the host is "::1"
        // and the port text starts at 6.
        host = std::string(text.substr(1, close - 1));
        port_text = text.substr(close + 2);
    } else {
        auto colon = text.rfind(':');
        if (colon == std::string_view::npos) return bad("expected HOST:PORT");
        host = std::string(text.substr(0, colon));
        port_text = text.substr(colon + 1);
    }
    // Replaced before the loopback test, which would refuse a name.
    if (host == "localhost") host = "127.0.0.1";
    unsigned port = 0;
    auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    // from_chars stops at the first character that is no digit, so the end is compared to refuse
    // "80x". The range is tested while the value is still wide: cast to 16 bits, 65536 would
    // become 0.
    if (port_text.empty() || ec != std::errc() || end != port_text.data() + port_text.size() || port > 65535) {
        return bad("the port must be a number from 0 to 65535");
    }
    if (!is_loopback(host)) return bad("the host is not a loopback address");
    return Endpoint{host, static_cast<uint16_t>(port)};
}

}  // namespace

Result<CommandLine> parse_command_line(std::span<const std::string> arguments, const std::filesystem::path& cwd,
                                       bool automation_built_in) {
    CommandLine line;
    for (const auto& a : arguments) {
        if (a == "--serve") {
            line.serve = true;
        } else if (a.starts_with("--serve=")) {
            // 8 is the length of "--serve=".
            auto endpoint = VELSOR_TRY(parse_endpoint(std::string_view(a).substr(8)));
            line.serve = true;
            line.serve_host = endpoint.host;
            line.serve_port = endpoint.port;
        } else if (a == "--automation" && automation_built_in) {
            line.automation = true;
        }
    }
    if (auto chosen = choose_startup_path(arguments, cwd)) line.initial_file = absolute_startup_path(*chosen, cwd);
    return line;
}

}  // namespace velsor
