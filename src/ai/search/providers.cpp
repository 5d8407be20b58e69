// DuckDuckGo (an HTML page read with four markers), Brave Search, Tavily and
// SerpAPI (JSON answers).

#include "ai/search/search_provider.hpp"
#include "ai/search/search_request.hpp"
#include "util/json_text.hpp"

#include <fmt/format.h>

namespace velsor::ai::search {
namespace {

using Json = nlohmann::json;

// The searches append paths that start with "/", so these bases, like any replacement for them,
// carry no final slash.
constexpr std::string_view kDuckDuckGoBase = "https://html.duckduckgo.com";
constexpr std::string_view kBraveBase = "https://api.search.brave.com";
constexpr std::string_view kTavilyBase = "https://api.tavily.com";
constexpr std::string_view kSerpApiBase = "https://serpapi.com";

// The texts of one JSON provider's failures.
struct JsonTexts {
    // Used as a runtime format string with a single argument, as is parse_failed; a stray brace in
    // either would be read as formatting. The no_results text is passed on unformatted.
    const char* request_failed;  // "{}" is the client's text
    const char* parse_failed;
    const char* no_results;
};

// Parses a JSON answer and maps the elements of its hit array.
Result<std::vector<SearchResult>> json_hits(std::expected<SearchAnswer, SearchFailure> answer, const JsonTexts& texts,
                                            const Json::json_pointer& hits_at, const char* title_key,
                                            const char* url_key, const char* snippet_key) {
    // A failure while the body was being read is reported with the same text as a body that is not
    // valid JSON; only a failure before the answer arrived uses request_failed.
    if (!answer) {
        const char* form = answer.error().stage == SearchFailure::Send ? texts.request_failed : texts.parse_failed;
        return fail(fmt::format(fmt::runtime(form), answer.error().message));
    }
    auto parsed = json_text::parse_value(answer->body);
    if (!parsed) return fail(fmt::format(fmt::runtime(texts.parse_failed), parsed.error()));
    Json doc = std::move(*parsed);
    // Points into doc, so doc must stay alive and unchanged until the loop below has copied the
    // strings out.
    const Json* hits = nullptr;
    try {
        if (doc.contains(hits_at)) hits = &doc.at(hits_at);
    } catch (const Json::exception&) {
        hits = nullptr;  // a member on the way is not an object
    }
    // A missing hit list and one of the wrong type give the same error, while an empty array
    // passes and returns an empty list.
    if (!hits || !hits->is_array()) return fail(texts.no_results);
    std::vector<SearchResult> out;
    for (const Json& hit : *hits) {
        // A hit that lacks a member is kept with an empty text in its place. The number of hits is
        // not cut here; the providers only ask the service for a limit in the request.
        out.push_back({member_text(hit, title_key), member_text(hit, url_key), member_text(hit, snippet_key)});
    }
    return out;
}

// Reads an HTML page instead of a JSON answer, so it does its own error mapping and parsing rather
// than going through json_hits.
class DuckDuckGo final : public SearchProvider {
public:
    explicit DuckDuckGo(std::string base) : m_base(std::move(base)) {}
    std::string_view name() const override { return "DuckDuckGo"; }
    bool requires_api_key() const override { return false; }

    // The key parameter is unnamed and unused; the request goes out as Keyed::No with an empty
    // key. The limit is not sent to the service but applied while the page is read.
    Result<std::vector<SearchResult>> search(std::string_view query, std::string_view, size_t max_results) const override {
        auto answer = search_request(http::Method::Get, fmt::format("{}/html/?q={}", m_base, url_encode_query(query)),
                                     {{"User-Agent", "Mozilla/5.0 (compatible; Velsor/1.0)"}}, "", "", Keyed::No);
        if (!answer) {
            if (answer.error().stage == SearchFailure::Send) {
                return fail(fmt::format("Search request failed: {}", answer.error().message));
            }
            return fail(fmt::format("Failed to read search results: {}", answer.error().message));
        }
        // The decoded text is a temporary that lives until this statement ends. That is long
        // enough because read_page copies what it keeps into owned strings.
        return read_page(body_text(*answer), max_results);
    }

private:
    // Cuts the page at each marker and drops what comes before the first one: "aXbXc" with the
    // marker "X" gives "b" and "c". The pieces are views into page, and without a marker the list
    // is empty.
    static std::vector<std::string_view> pieces_after(std::string_view page, std::string_view marker) {
        std::vector<std::string_view> pieces;
        size_t at = page.find(marker);
        while (at != std::string_view::npos) {
            size_t start = at + marker.size();
            size_t next = page.find(marker, start);
            pieces.push_back(page.substr(start, next == std::string_view::npos ? std::string_view::npos : next - start));
            at = next;
        }
        return pieces;
    }

    // Makes two passes: the first collects titles and links, the second fills in snippets by
    // position. A piece that lacks an expected part is skipped, so unfamiliar markup gives fewer
    // hits or none, not an error.
    static std::vector<SearchResult> read_page(std::string_view page, size_t max_results) {
        constexpr std::string_view kLink = "href=\"", kAnchorEnd = "</a>";
        std::vector<SearchResult> results;
        for (std::string_view piece : pieces_after(page, "class=\"result__a\"")) {
            if (results.size() >= max_results) break;
            // The search starts after the class marker, so the href must follow it in the tag. For
            // a piece that begins href="u">T</a> the link is "u" and the title "T".
            size_t link_at = piece.find(kLink);
            if (link_at == std::string_view::npos) continue;
            size_t link_start = link_at + kLink.size();
            size_t link_end = piece.find('"', link_start);
            if (link_end == std::string_view::npos) continue;
            size_t close = piece.find('>', link_start);
            if (close == std::string_view::npos) continue;
            size_t title_end = piece.find(kAnchorEnd, close + 1);
            if (title_end == std::string_view::npos) continue;
            std::string title = clean_search_snippet(piece.substr(close + 1, title_end - close - 1));
            std::string_view link = piece.substr(link_start, link_end - link_start);
            // Skipped entries do not count toward max_results, so later ones can still fill the
            // list.
            if (link.empty() || title.empty()) continue;
            results.push_back({std::move(title), std::string(link), ""});
        }
        // Counts the non-empty snippets seen, which is also the index of the result that receives
        // the next one. A snippet with no result at its index is counted and dropped.
        size_t snippets = 0;
        for (std::string_view piece : pieces_after(page, "class=\"result__snippet\"")) {
            if (snippets >= max_results) break;
            size_t close = piece.find('>');
            if (close == std::string_view::npos) continue;
            size_t end = piece.find(kAnchorEnd, close + 1);
            if (end == std::string_view::npos) continue;
            std::string snippet = clean_search_snippet(piece.substr(close + 1, end - close - 1));
            if (snippet.empty()) continue;
            if (snippets < results.size()) results[snippets].snippet = std::move(snippet);
            ++snippets;
        }
        return results;
    }

    std::string m_base;
};

// The key travels in a request header. It is also passed to search_request by itself, so that it
// can be taken out of error texts, and Keyed::Yes narrows the redirects that are followed.
class Brave final : public SearchProvider {
public:
    explicit Brave(std::string base) : m_base(std::move(base)) {}
    std::string_view name() const override { return "Brave Search"; }
    bool requires_api_key() const override { return true; }

    Result<std::vector<SearchResult>> search(std::string_view query, std::string_view key, size_t max_results) const override {
        auto answer = search_request(
            http::Method::Get, fmt::format("{}/res/v1/web/search?q={}&count={}", m_base, url_encode_query(query), max_results),
            {{"Accept", "application/json"}, {"X-Subscription-Token", std::string(key)}}, "", key, Keyed::Yes);
        return json_hits(std::move(answer),
                         {"Brave search request failed: {}", "Failed to parse Brave results: {}", "Brave returned no results"},
                         Json::json_pointer("/web/results"), "title", "url", "description");
    }

private:
    std::string m_base;
};

// The key travels in the JSON body, the only provider here that sends a POST.
class Tavily final : public SearchProvider {
public:
    explicit Tavily(std::string base) : m_base(std::move(base)) {}
    std::string_view name() const override { return "Tavily"; }
    bool requires_api_key() const override { return true; }

    Result<std::vector<SearchResult>> search(std::string_view query, std::string_view key, size_t max_results) const override {
        nlohmann::ordered_json body{{"api_key", key}, {"max_results", max_results}, {"query", query}};
        // The replace handler turns ill-formed UTF-8 in the query into U+FFFD; the library's
        // default handler would throw from dump instead.
        auto answer = search_request(http::Method::Post, m_base + "/search", {{"Content-Type", "application/json"}},
                                     body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace), key,
                                     Keyed::Yes);
        return json_hits(std::move(answer),
                         {"Tavily search request failed: {}", "Failed to parse Tavily results: {}", "Tavily returned no results"},
                         Json::json_pointer("/results"), "title", "url", "content");
    }

private:
    std::string m_base;
};

// The key travels in the address, so it is percent-encoded like the query; a raw "&" in it would
// end the parameter early.
class SerpApi final : public SearchProvider {
public:
    explicit SerpApi(std::string base) : m_base(std::move(base)) {}
    std::string_view name() const override { return "SerpAPI"; }
    bool requires_api_key() const override { return true; }

    Result<std::vector<SearchResult>> search(std::string_view query, std::string_view key, size_t max_results) const override {
        auto answer = search_request(http::Method::Get,
                                     fmt::format("{}/search.json?q={}&api_key={}&num={}", m_base, url_encode_query(query),
                                                 url_encode_query(key), max_results),
                                     {}, "", key, Keyed::Yes);
        // Hits are mapped as for the other JSON providers, except that the address is read from
        // "link".
        return json_hits(std::move(answer),
                         {"SerpAPI search request failed: {}", "Failed to parse SerpAPI results: {}", "SerpAPI returned no results"},
                         Json::json_pointer("/organic_results"), "title", "link", "snippet");
    }

private:
    std::string m_base;
};

}  // namespace

std::unique_ptr<SearchProvider> make_search_provider(std::string_view id, std::optional<std::string> base_url) {
    if (id == "brave") return std::make_unique<Brave>(base_url_or(kBraveBase, base_url));
    if (id == "serpapi") return std::make_unique<SerpApi>(base_url_or(kSerpApiBase, base_url));
    if (id == "tavily") return std::make_unique<Tavily>(base_url_or(kTavilyBase, base_url));
    return std::make_unique<DuckDuckGo>(base_url_or(kDuckDuckGoBase, base_url));
}

}  // namespace velsor::ai::search
