#pragma once
// How one MCP server is reached: a child process spoken to one JSON line at a
// time, or an HTTP endpoint that takes each message as a POST to
// "{url}/message". One exchange at a time; every exchange is bounded by 30 s,
// and by the caller's own deadline when that comes sooner.

#include "util/process.hpp"
#include "util/result.hpp"

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>

namespace velsor::mcp {

inline constexpr auto kRequestLimit = std::chrono::seconds(30);
using Deadline = std::chrono::steady_clock::time_point;
inline constexpr size_t kMaxLineBytes = 16 * 1024 * 1024;

class Transport {
public:
    virtual ~Transport() = default;
    // The reply's result, or the error text of the exchange.
    virtual Result<nlohmann::json> request(const std::string& method, std::optional<nlohmann::json> params,
                                           std::optional<Deadline> deadline = std::nullopt) = 0;
    // A message without id; no reply is read.
    virtual Status notify(const nlohmann::json& message, std::optional<Deadline> deadline = std::nullopt) = 0;
    // False once the child has ended or its pipes failed; an HTTP server is always alive.
    virtual bool is_alive() = 0;
    // Ends the child's whole process group; nothing for HTTP.
    virtual void shutdown() = 0;
    virtual bool is_http() const = 0;
};

std::unique_ptr<Transport> make_stdio_transport(process::Child child);
// Trailing "/" are removed from the URL.
std::unique_ptr<Transport> make_http_transport(std::string url);

// The sooner of `deadline` and 30 s from now.
Deadline exchange_deadline(std::optional<Deadline> deadline);

// At most `limit` bytes of `text`, cut on a character boundary.
std::string cut_text(std::string_view text, size_t limit = 2000);

}  // namespace velsor::mcp
