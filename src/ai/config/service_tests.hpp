#pragma once
// The settings dialog's two checks of values not yet saved: one tiny chat
// request, and one search through the chosen provider.

#include "ai/config/ai_config.hpp"
#include "util/result.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace velsor::ai {

// "Connection successful ({model})"; else "Connection failed: {cause}" or
// "Request failed ({status}): {body}". Bounded: 10 s to connect, 30 s in all.
Result<std::string> test_connection(const AiConfig& config);

// "Search OK ({provider name})"; else "No results returned" or the provider's
// error text. `base_url` aims the provider elsewhere (tests only).
Result<std::string> test_search(std::string_view provider, std::string_view api_key,
                                std::optional<std::string> base_url = std::nullopt);

}  // namespace velsor::ai
