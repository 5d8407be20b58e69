/*
 * Decides whether a web request may go to an address, in two separate ways: by searching the URL
 * text for local prefixes, and by testing the bytes of a socket address against reserved ranges.
 * IPv4 addresses go through one range table, and IPv6 addresses that carry an IPv4 one in a known
 * form are sent to the same table. A null socket address or one of another family counts as
 * forbidden. public_addresses_only wraps the byte test as a callback for the HTTP client and can
 * exempt loopback.
 */
#include "ai/tools/address_check.hpp"

#include "util/text_case.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

namespace velsor::ai::tools {
namespace {

constexpr std::array<std::string_view, 28> kPrivateAddressPatterns = {
    "://localhost", "://127.",    "://0.0.0.0",  "://0/",       "://0.",       "://10.",      "://192.168.",
    "://169.254.",  "://172.16.", "://172.17.",  "://172.18.",  "://172.19.",  "://172.20.",  "://172.21.",
    "://172.22.",   "://172.23.", "://172.24.",  "://172.25.",  "://172.26.",  "://172.27.",  "://172.28.",
    "://172.29.",   "://172.30.", "://172.31.",  "://[::1]",    "://[fc",      "://[fd",      "://[fe80",
};

// `base` is in host byte order and its bits beyond `prefix` must be zero, or the comparison in
// forbidden_v4 could never match.
struct Range {
    uint32_t base;
    int prefix;
};

constexpr uint32_t ip4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    return (uint32_t{a} << 24) | (uint32_t{b} << 16) | (uint32_t{c} << 8) | d;
}

constexpr Range kForbiddenV4[] = {
    {ip4(0, 0, 0, 0), 8},       // "this network", unspecified
    {ip4(10, 0, 0, 0), 8},      // private
    {ip4(100, 64, 0, 0), 10},   // shared address space (carrier NAT)
    {ip4(127, 0, 0, 0), 8},     // loopback
    {ip4(169, 254, 0, 0), 16},  // link-local
    {ip4(172, 16, 0, 0), 12},   // private
    {ip4(192, 0, 0, 0), 24},    // protocol assignments
    {ip4(192, 0, 2, 0), 24},    // documentation
    {ip4(192, 88, 99, 0), 24},  // 6to4 relay anycast
    {ip4(192, 168, 0, 0), 16},  // private
    {ip4(198, 18, 0, 0), 15},   // benchmarking
    {ip4(198, 51, 100, 0), 24}, // documentation
    {ip4(203, 0, 113, 0), 24},  // documentation
    {ip4(224, 0, 0, 0), 4},     // multicast
    {ip4(240, 0, 0, 0), 4},     // reserved, broadcast included
};

bool forbidden_v4(uint32_t host_order) {
    for (const auto& range : kForbiddenV4) {
        const uint32_t mask = range.prefix == 0 ? 0 : ~uint32_t{0} << (32 - range.prefix);
        if ((host_order & mask) == range.base) return true;
    }
    return false;
}

uint32_t v4_at(const uint8_t* bytes) {
    return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
}

bool all_zero(const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (bytes[i] != 0) return false;
    return true;
}

bool forbidden_v6(const uint8_t* a) {
    if (all_zero(a, 16)) return true;                           // ::
    if (all_zero(a, 15) && a[15] == 1) return true;             // ::1
    if (all_zero(a, 10) && a[10] == 0xff && a[11] == 0xff) return forbidden_v4(v4_at(a + 12));  // ::ffff:a.b.c.d
    if (all_zero(a, 12)) return forbidden_v4(v4_at(a + 12));    // ::a.b.c.d (compatible)
    // Only four bytes are written out; the other eight are zero-initialised and complete the
    // 96-bit prefix.
    static constexpr uint8_t nat64[12] = {0x00, 0x64, 0xff, 0x9b};
    if (std::memcmp(a, nat64, 12) == 0) return forbidden_v4(v4_at(a + 12));  // 64:ff9b::/96
    if (a[0] == 0x20 && a[1] == 0x02) return forbidden_v4(v4_at(a + 2));     // 6to4
    if ((a[0] & 0xfe) == 0xfc) return true;                     // unique-local fc00::/7
    if (a[0] == 0xfe && (a[1] & 0xc0) == 0x80) return true;     // link-local fe80::/10
    if (a[0] == 0xfe && (a[1] & 0xc0) == 0xc0) return true;     // site-local fec0::/10
    if (a[0] == 0xff) return true;                              // multicast
    if (a[0] == 0x01 && all_zero(a + 1, 7)) return true;        // discard 100::/64
    if (a[0] == 0x20 && a[1] == 0x01 && a[2] == 0x0d && a[3] == 0xb8) return true;  // documentation
    if ((a[0] & 0xe0) != 0x20) return true;                     // outside global unicast 2000::/3
    return false;
}

}  // namespace

bool has_private_address_text(std::string_view url) {
    const std::string lowered = unicode_lower(url);
    for (auto pattern : kPrivateAddressPatterns)
        if (lowered.find(pattern) != std::string::npos) return true;
    return false;
}

bool is_forbidden_address(const sockaddr* address) {
    if (!address) return true;
    if (address->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        return forbidden_v4(ntohl(v4->sin_addr.s_addr));
    }
    if (address->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
        return forbidden_v6(v6->sin6_addr.s6_addr);
    }
    return true;  // unix sockets and anything else
}

std::optional<bool> is_forbidden_ip_text(std::string_view ip) {
    // inet_pton needs a terminated string, which a string_view does not promise. It takes IPv4
    // only as four decimal parts, so "127.1" ends as nullopt.
    const std::string text(ip);
    sockaddr_in v4{};
    if (::inet_pton(AF_INET, text.c_str(), &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        return is_forbidden_address(reinterpret_cast<const sockaddr*>(&v4));
    }
    sockaddr_in6 v6{};
    if (::inet_pton(AF_INET6, text.c_str(), &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        return is_forbidden_address(reinterpret_cast<const sockaddr*>(&v6));
    }
    return std::nullopt;
}

bool is_loopback_address(const sockaddr* address) {
    if (!address) return false;
    if (address->sa_family == AF_INET) {
        return (ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr) >> 24) == 127;
    }
    if (address->sa_family == AF_INET6) {
        const uint8_t* a = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr.s6_addr;
        return all_zero(a, 15) && a[15] == 1;
    }
    return false;
}

AddressRule public_addresses_only(Loopback loopback) {
    return [loopback](const sockaddr* address, socklen_t) {
        if (!is_forbidden_address(address)) return true;
        return loopback == Loopback::Allowed && is_loopback_address(address);
    };
}

}  // namespace velsor::ai::tools
