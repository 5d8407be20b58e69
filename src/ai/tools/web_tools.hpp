#pragma once
// The bodies of the web tools: searching through the configured service and
// reading one public page.

#include "ai/tools/address_check.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velsor::ai::search {
struct SearchResult;
}

namespace velsor::ai::tools {

// `config`: the chat's configuration record (search_provider, search_api_key).
// `base_url` stands in for the service's address (a test's loopback service).
std::string web_search_tool(const nlohmann::json& args, const nlohmann::ordered_json& config,
                            const std::optional<std::string>& base_url = std::nullopt);

// "No search results found", or the header line, an empty line and one
// numbered block per hit.
std::string format_search_results(std::string_view query, const std::vector<search::SearchResult>& hits);

// With Loopback::Allowed the page may be on this machine (127.0.0.0/8, ::1)
// and the text screen is skipped; nothing else changes.
std::string fetch_url_tool(const nlohmann::json& args, Loopback loopback);

// Loopback::Allowed only in the automation build with VELSOR_FETCH_ALLOW_LOOPBACK=1.
Loopback fetch_loopback_allowance();

}  // namespace velsor::ai::tools
