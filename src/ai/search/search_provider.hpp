#pragma once
// The four web-search services behind one interface, shared by the settings
// dialog's search test and the assistant's web-search tool.

#include "util/result.hpp"
#include "util/url_query.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velsor::ai::search {

struct SearchResult {
    std::string title;
    std::string url;
    std::string snippet;
    bool operator==(const SearchResult&) const = default;
};

// A provider keeps nothing between searches; make one per search.
class SearchProvider {
public:
    virtual ~SearchProvider() = default;
    virtual std::string_view name() const = 0;
    virtual bool requires_api_key() const = 0;
    // The hits in the service's order, or the provider's own error text. The
    // HTTP status is not looked at: an error page reads as no hits. The key
    // never appears in an error text.
    virtual Result<std::vector<SearchResult>> search(std::string_view query, std::string_view api_key,
                                                     size_t max_results) const = 0;
};

// "brave", "serpapi" and "tavily" (exactly, case included) choose those; any
// other text chooses DuckDuckGo. `base_url` (scheme and host, no final "/")
// replaces the service's address, for tests against a loopback service.
std::unique_ptr<SearchProvider> make_search_provider(std::string_view id,
                                                     std::optional<std::string> base_url = std::nullopt);

using velsor::url_encode_query;  // util/url_query.hpp

// An HTML fragment of a results page as plain text: bold tags dropped, five
// character references decoded, white space trimmed.
std::string clean_search_snippet(std::string_view html);

}  // namespace velsor::ai::search
