// The web-search providers against the scripted loopback service.

#include "ai/config/service_tests.hpp"
#include "ai/search/search_provider.hpp"

#include "support/chat_fake.hpp"

#include <gtest/gtest.h>

using namespace velsor::ai;
using namespace velsor::ai::search;
using velsor::test::ChatFake;
using nlohmann::json;

namespace {

// Checks how search text is encoded and cleaned, then drives the web-search providers against a
// scripted local service. A typical provider test scripts a reply on the shared fake, runs one
// search, and compares both the hits that come back and the request the fake recorded. The reply
// has to be scripted before the search, and the recorded request read before the next one replaces
// it as the latest. The later tests cover failure texts and the connection test built on top of
// the providers.
TEST(SearchText, QueriesAreEncodedByteByByte) {
    const std::pair<const char*, const char*> cases[] = {
        {"a b", "a+b"}, {"&", "%26"}, {"+", "%2B"}, {"~-._", "~-._"}, {"é", "%C3%A9"}, {"", ""}, {"a/b?", "a%2Fb%3F"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(url_encode_query(in), out) << in;
}

TEST(SearchText, SnippetsLoseBoldAndFiveReferencesInOrder) {
    // The cleaning order shows in "&amp;lt;": decoding &amp; first leaves "&lt;", which a later
    // step turns into "<". Only bold tags are removed, so <i> stays, and &#39; stays although
    // &#x27; is decoded. The last case needs trimming that knows the ideographic and no-break
    // spaces, not just ASCII blanks.
    const std::pair<const char*, const char*> cases[] = {
        {"  wo<b>rd</b> &amp; second  ", "word & second"},
        {"&amp;lt;", "<"},
        {"&#39; <i>it</i> &quot;q&quot; &#x27;", "&#39; <i>it</i> \"q\" '"},
        {"\xE3\x80\x80wide\xC2\xA0", "wide"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(clean_search_snippet(in), out) << in;
}

class Providers : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test searches against a service
    // that did not start.
    void SetUp() override { ASSERT_TRUE(fake.started()); }
    velsor::Result<std::vector<SearchResult>> run(const char* id, const char* query, const char* key, size_t max = 3) {
        return make_search_provider(id, fake.url())->search(query, key, max);
    }
    // Needs at least one request to have arrived, since back() on an empty list is undefined.
    json last_request() { return fake.requests().back(); }
    static std::string header(const json& request, const std::string& name) {
        for (const auto& h : request["headers"]) {
            if (h[0] == name) return h[1];
        }
        return "<none>";
    }
    ChatFake fake;
};

TEST_F(Providers, DuckDuckGoReadsTitlesLinksAndSnippetsByPosition) {
    // Each oddity tests one rule: the class text outside a link is no hit, and entries with an
    // empty title or link are dropped without using up the limit of three. "Three" has no snippet
    // before the next hit, so its snippet is empty, and "Four" falls beyond the limit.
    std::string page = "<html>class=\"result__a\" before any hit"
                       "<a class=\"result__a\" href=\"https://one.test/?a=1&amp;b\">One <b>bold</b></a>"
                       "<a class=\"result__snippet\" href=\"x\">first &amp; snippet</a>"
                       "<a class=\"result__a\" href=\"https://skipped.test\"><b></b></a>"
                       "<a class=\"result__a\" href=\"\">no link</a>"
                       "<a class=\"result__a\" href=\"https://two.test\">Café</a>"
                       "<a class=\"result__snippet\">second</a>"
                       "<a class=\"result__a\" href=\"https://three.test\">Three</a>"
                       "<a class=\"result__a\" href=\"https://four.test\">Four</a>";
    fake.script({{"headers", {{"Content-Type", "text/html; charset=ISO-8859-1"}}},
                 {"pieces", {{{"data", page}, {"encoding", "latin1"}}}}});
    auto hits = run("duckduckgo", "a b&c", "ignored-key");
    ASSERT_TRUE(hits) << hits.error();
    // Title and snippet are cleaned, but the link is kept as written in the page, so its &amp;
    // stays.
    EXPECT_EQ(*hits, (std::vector<SearchResult>{{"One bold", "https://one.test/?a=1&amp;b", "first & snippet"},
                                                {"Café", "https://two.test", "second"},
                                                {"Three", "https://three.test", ""}}));
    auto request = last_request();
    EXPECT_EQ(request["method"], "GET");
    // The & of the query must arrive as %26, or it would start a second parameter.
    EXPECT_EQ(request["path"], "/html/?q=a+b%26c");
    EXPECT_EQ(header(request, "User-Agent"), "Mozilla/5.0 (compatible; Velsor/1.0)");

    // An error status with a page that holds no hits counts as a successful, empty search. The
    // empty provider id ends up at DuckDuckGo, as the path shows.
    fake.script({{"status", 503}, {"body", "<html>busy</html>"}});
    EXPECT_EQ(run("", "", "")->size(), 0u);
    EXPECT_EQ(last_request()["path"], "/html/?q=");
}

TEST_F(Providers, JsonProvidersSendTheKeyTheirWayAndMapEveryHit) {
    // Nothing is dropped here: the numeric url becomes an empty string, and the bare string "odd"
    // becomes a hit with three empty fields.
    fake.script({{"body", R"({"web":{"results":[{"title":"T","url":5,"description":"D"},"odd",{"title":"U"}]}})"}});
    auto brave = run("brave", "q 1", "brave-key", 8);
    ASSERT_TRUE(brave) << brave.error();
    EXPECT_EQ(*brave, (std::vector<SearchResult>{{"T", "", "D"}, {"", "", ""}, {"U", "", ""}}));
    auto request = last_request();
    EXPECT_EQ(request["path"], "/res/v1/web/search?q=q+1&count=8");
    EXPECT_EQ(header(request, "X-Subscription-Token"), "brave-key");
    EXPECT_EQ(header(request, "Accept"), "application/json");

    fake.script({{"body", R"({"results":[{"title":"T","url":"u","content":"C"}]})"}});
    auto tavily = run("tavily", "a b&c", "tv-key", 8);
    ASSERT_TRUE(tavily) << tavily.error();
    EXPECT_EQ(*tavily, (std::vector<SearchResult>{{"T", "u", "C"}}));
    request = last_request();
    EXPECT_EQ(request["method"], "POST");
    EXPECT_EQ(request["path"], "/search");
    // The body is compared as text, which works because the JSON library writes object keys in
    // sorted order. The query stays unencoded, since it travels inside JSON.
    EXPECT_EQ(request["body"], R"({"api_key":"tv-key","max_results":8,"query":"a b&c"})");
    EXPECT_EQ(header(request, "Content-Type"), "application/json");

    fake.script({{"body", R"({"organic_results":[{"title":"T","link":"l","snippet":"S"}]})"}});
    auto serp = run("serpapi", "q", "key with space", 3);
    ASSERT_TRUE(serp) << serp.error();
    EXPECT_EQ(*serp, (std::vector<SearchResult>{{"T", "l", "S"}}));
    // This key travels in the URL, so it is encoded like the query.
    EXPECT_EQ(last_request()["path"], "/search.json?q=q&api_key=key+with+space&num=3");
}

TEST_F(Providers, FailuresUseEachProvidersTextsAndNeverShowTheKey) {
    struct Case {
        const char* provider;
        json reply;  // null: nothing listens
        std::string error;
    };
    // Expected texts are prefixes; those ending in a colon are followed by detail that is not
    // pinned down. A 401 with a JSON body, or JSON of the wrong shape, reads as "no results",
    // while a body that is not JSON is a parse failure. The reply that promises 99 bytes and
    // closes after "cut" fails while reading, which has its own text.
    const Case cases[] = {
        {"brave", {{"status", 401}, {"body", R"({"error":"bad key"})"}}, "Brave returned no results"},
        {"brave", {{"body", R"({"web":[]})"}}, "Brave returned no results"},
        {"tavily", {{"body", R"({"detail":"nope"})"}}, "Tavily returned no results"},
        {"serpapi", {{"body", R"({"organic_results":null})"}}, "SerpAPI returned no results"},
        {"brave", {{"body", "<html>"}}, "Failed to parse Brave results: "},
        {"tavily", {{"body", ""}}, "Failed to parse Tavily results: "},
        {"serpapi", {{"headers", {{"Location", "http://127.0.0.1:1/elsewhere"}}}, {"status", 302}},
         "SerpAPI search request failed: "},
        {"duckduckgo", {{"headers", {{"Content-Length", "99"}}}, {"body", "cut"}, {"end", "close"}},
         "Failed to read search results: "},
        {"serpapi", nullptr, "SerpAPI search request failed: "},
        {"duckduckgo", nullptr, "Search request failed: "},
    };
    for (const auto& c : cases) {
        std::string base = fake.url();
        if (c.reply.is_null()) {
            base = "http://127.0.0.1:" + std::to_string(velsor::test::closed_port());
        } else {
            fake.script(c.reply);
        }
        auto hits = make_search_provider(c.provider, base)->search("q", "secret-key-1", 3);
        ASSERT_FALSE(hits) << c.provider << " " << c.reply.dump();
        EXPECT_TRUE(hits.error().starts_with(c.error)) << hits.error();
        // Looking for only the start of the key also catches a shortened one. SerpAPI matters
        // most, as an error that quoted its URL would contain the key.
        EXPECT_EQ(hits.error().find("secret-key"), std::string::npos) << hits.error();
    }

    // Brave's key is sent as a header value, where a line break would end the header, so the
    // search has to fail as a request error.
    auto refused = make_search_provider("brave", fake.url())->search("q", "bad\r\nkey", 3);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("Brave search request failed: ")) << refused.error();
}

TEST_F(Providers, TheSearchTestChoosesByExactNameAndNeedsAHit) {
    fake.script({{"body", "<a class=\"result__a\" href=\"https://h.test\">Hit</a>"}});
    // The capital B does not match "brave", so the search falls back to DuckDuckGo, and the
    // message names the provider really used.
    EXPECT_EQ(test_search("Brave", "k", fake.url()).value(), "Search OK (DuckDuckGo)");
    EXPECT_EQ(last_request()["path"], "/html/?q=test");

    fake.script({{"body", R"({"results":[]})"}});
    EXPECT_EQ(test_search("tavily", "", fake.url()).error(), "No results returned");
    EXPECT_EQ(last_request()["body"], R"({"api_key":"","max_results":3,"query":"test"})");

    // One empty object is enough to pass: the test asks for a hit, not for filled fields.
    fake.script({{"body", R"({"organic_results":[{}]})"}});
    EXPECT_EQ(test_search("serpapi", "k", fake.url()).value(), "Search OK (SerpAPI)");
}

}  // namespace
