// web_search and fetch_url against loopback services started by the test.
// Nothing here is ever sent beyond 127.0.0.1: the refused addresses below are
// refused before a socket is opened, and the stand-in counts what reached it.

#include "ai/search/search_provider.hpp"
#include "ai/tools/web_tools.hpp"
#include "support/chat_fake.hpp"
#include "support/scoped_env.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace velsor::ai::tools {
namespace {

using nlohmann::json;
using test::ChatFake;

std::string hex(std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes) out += fmt::format("{:02x}", c);
    return out;
}

class WebTools : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(fake.started() && elsewhere.started()); }
    std::string port() const { return std::to_string(fake.port()); }
    std::string search(const json& args, const json& config) {
        return web_search_tool(args, nlohmann::ordered_json(config), fake.url());
    }
    std::string fetch(const std::string& url, Loopback loopback = Loopback::Allowed) {
        return fetch_url_tool({{"url", url}}, loopback);
    }
    ChatFake fake;
    ChatFake elsewhere;  // where redirects point
};

TEST_F(WebTools, SearchChoosesTheServiceFallsBackWithoutAKeyAndNumbersTheHits) {
    const std::string page = "<a class=\"result__a\" href=\"https://one.test\">One</a>"
                             "<a class=\"result__snippet\">first</a>"
                             "<a class=\"result__a\" href=\"https://two.test\">Two</a>";
    fake.script({{"body", page}});
    EXPECT_EQ(search({{"query", " tea pots "}}, {{"search_provider", "tavily"}, {"search_api_key", ""}}),
              "Search results for \" tea pots \":\n\n1. One - https://one.test\n   first\n\n2. Two - https://two.test\n\n");
    EXPECT_EQ(fake.requests().back()["path"], "/html/?q=+tea+pots+") << "the keyless service, the query untrimmed";

    fake.script({{"body", R"({"results":[]})"}});
    EXPECT_EQ(search({{"query", "q"}}, {{"search_provider", "tavily"}, {"search_api_key", " "}}),
              "No search results found");
    EXPECT_EQ(json::parse(fake.requests().back()["body"].get<std::string>())["api_key"], " ");

    fake.script({{"body", "<html></html>"}});
    search({{"query", "q"}}, {{"search_provider", "Brave"}, {"search_api_key", "k"}});
    EXPECT_EQ(fake.requests().back()["path"], "/html/?q=q") << "provider names are exact";

    const size_t before = fake.requests().size();
    for (const json& args : {json{{"query", "   "}}, json::object(), json{{"query", 7}}, json(nullptr)}) {
        EXPECT_EQ(search(args, json::object()), "Please provide search keywords") << args;
    }
    EXPECT_EQ(fake.requests().size(), before);
}

TEST_F(WebTools, SearchRedirectsReachOnlyAllowedAddresses) {
    const std::string target = ":" + std::to_string(elsewhere.port()) + "/html/";
    fake.script({{"status", 302}, {"headers", {{"Location", "http://0.0.0.0" + target}}}, {"body", ""}});
    EXPECT_TRUE(search({{"query", "q"}}, json::object()).starts_with("Search request failed: "));
    EXPECT_TRUE(elsewhere.requests().empty()) << "refused before connecting";

    // A loopback stand-in may still redirect to another loopback stand-in.
    elsewhere.script({{"body", "<a class=\"result__a\" href=\"https://h.test\">Hit</a>"}});
    fake.script({{"status", 302}, {"headers", {{"Location", "http://127.0.0.1" + target}}}, {"body", ""}});
    EXPECT_EQ(search({{"query", "q"}}, json::object()), "Search results for \"q\":\n\n1. Hit - https://h.test\n\n");
}

TEST_F(WebTools, FetchTurnsAPageIntoTextWithinItsLimits) {
    fake.script({{"headers", {{"Content-Type", "text/html; charset=ISO-8859-1"}}},
                 {"pieces", {{{"data", "<title a=1>Café &amp; co</title>\n<script>x()</script><p>Hello &amp;\n\n world</p>"},
                              {"encoding", "latin1"}}}}});
    const std::string url = fake.url() + "/page";
    EXPECT_EQ(fetch(url), "Title: Café &amp; co\n\nURL: " + url + "\n\nCafé & co\nHello &\nworld");
    EXPECT_EQ(fake.requests().back()["path"], "/page");

    struct Case {
        const char* label;
        json reply;
        std::string expected;
    };
    const Case cases[] = {
        {"redirect", {{"status", 301}, {"headers", {{"Location", elsewhere.url()}}}, {"body", ""}},
         "HTTP error: 301 Moved Permanently"},
        {"missing", {{"status", 404}, {"body", "gone"}}, "HTTP error: 404 Not Found"},
        {"declared too large", {{"headers", {{"Content-Length", "2097153"}}}, {"length", false}, {"body", "x"}},
         "Response too large: 2097153 bytes (max 2MB)"},
        {"endless", {{"length", false}, {"body", std::string(4 * 1048576 + 70000, 'a')}}, "Response too large: "},
        {"cut", {{"headers", {{"Content-Length", "99"}}}, {"body", "cut"}, {"end", "close"}}, "Failed to read response: "},
        {"empty", {{"body", ""}}, "URL: " + url + "\n\n"},
    };
    for (const auto& c : cases) {
        fake.script(c.reply);
        EXPECT_TRUE(fetch(url).starts_with(c.expected)) << c.label << ": " << fetch_url_tool({{"url", url}}, Loopback::Allowed);
    }
    EXPECT_TRUE(elsewhere.requests().empty()) << "redirects are not followed";
}

TEST_F(WebTools, FetchDecodesTheCharsetThePageNames) {
    const std::string url = fake.url() + "/page";
    const std::pair<const char*, std::string> pages[] = {
        {"text/html; charset=windows-1252", "<p>\x93quoted\x94 \x80" "5</p>"},
        {"text/html; charset=\"GBK\"", "<p>\xC4\xE3\xBA\xC3</p>"},
        {"text/plain; charset=utf-16", std::string("\x1C\x20q\0\x1D\x20 \0\xAC\x20" "5\0", 12)},
        {"text/html; charset=shift_jis", "<p>\x82\xA0</p>"},
        {"text/html; charset=no-such-set", "<p>caf\xE9</p>"},
    };
    const std::string expected[] = {"\u201Cquoted\u201D \u20AC" "5", "\u4F60\u597D",
                                    "\u201Cq\u201D \u20AC" "5", "\u3042", "caf\uFFFD"};
    for (size_t i = 0; i < std::size(pages); ++i) {
        fake.script({{"headers", {{"Content-Type", pages[i].first}}},
                     {"pieces", {{{"data", hex(pages[i].second)}, {"encoding", "hex"}}}}});
        EXPECT_EQ(fetch(url), "URL: " + url + "\n\n" + expected[i]) << pages[i].first;
    }
}

TEST_F(WebTools, FetchRefusesThisMachineInEveryWritingBeforeConnecting) {
    const std::string p = port();
    for (const std::string& url : {"http://127.1:" + p + "/", "http://2130706433:" + p + "/",
                                   "http://x@127.0.0.1:" + p + "/", "http://[::ffff:127.0.0.1]:" + p + "/",
                                   "http://[::]:" + p + "/", "http://LOCALHOST:" + p + "/"}) {
        EXPECT_EQ(fetch(url, Loopback::Refused), "Access to local/private addresses is not allowed") << url;
    }
    // The test allowance covers 127.0.0.0/8 and ::1 alone.
    EXPECT_EQ(fetch("http://0.0.0.0:" + p + "/"), "Access to local/private addresses is not allowed");
    EXPECT_TRUE(fake.requests().empty());

    for (const auto& [url, expected] : std::vector<std::pair<std::string, std::string>>{
             {"  ", "Please provide a URL to fetch"},
             {"ftp://example.com/", "Only http and https URLs are allowed"},
             {"HTTP://example.com/", "Only http and https URLs are allowed"},
             {" http://example.com/", "Only http and https URLs are allowed"}}) {
        EXPECT_EQ(fetch(url, Loopback::Refused), expected) << url;
    }
    // The allowance exists only in the automation build, whatever the environment says.
    test::ScopedEnv env({{"VELSOR_FETCH_ALLOW_LOOPBACK", "1"}});
    EXPECT_EQ(fetch_loopback_allowance(), Loopback::Refused);
}

}  // namespace
}  // namespace velsor::ai::tools
