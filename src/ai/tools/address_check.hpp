#pragma once
// Which addresses the assistant's web tools may not reach: the machine itself
// and the networks around it.

#include <sys/socket.h>

#include <functional>
#include <optional>
#include <string_view>

namespace velsor::ai::tools {

// The first screen, on the address text as the model sent it (lower-cased):
// "://localhost", "://127.", "://10.", "://[fc", ... anywhere in it.
bool has_private_address_text(std::string_view url);

// Loopback, unspecified, private, link-local, 100.64/10, unique-local,
// multicast or otherwise reserved. An IPv6 address that embeds an IPv4 one
// (mapped, compatible, NAT64, 6to4) is judged by that IPv4 address.
bool is_forbidden_address(const sockaddr* address);

// The same for the text of an IPv4 or IPv6 address; nullopt when it is neither.
std::optional<bool> is_forbidden_ip_text(std::string_view ip);

// 127.0.0.0/8 and ::1: the only addresses a test build may let through.
bool is_loopback_address(const sockaddr* address);

enum class Loopback { Refused, Allowed };

// The judge for http::Request::allow_address: every forbidden address is
// refused; 127.0.0.0/8 and ::1 pass only with Loopback::Allowed.
using AddressRule = std::function<bool(const sockaddr* address, socklen_t length)>;
AddressRule public_addresses_only(Loopback loopback = Loopback::Refused);

}  // namespace velsor::ai::tools
