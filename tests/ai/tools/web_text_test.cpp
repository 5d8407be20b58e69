#include "ai/tools/address_check.hpp"
#include "ai/tools/page_text.hpp"

#include <gtest/gtest.h>

namespace velsor::ai::tools {
namespace {

// Pure: no address here is ever connected to.
TEST(AddressCheck, JudgesResolvedAddressesIncludingEmbeddedIpv4) {
    const std::pair<const char*, bool> cases[] = {
        {"127.0.0.1", true},       {"127.1.2.3", true},        {"0.0.0.0", true},         {"10.1.2.3", true},
        {"100.64.0.1", true},      {"100.127.255.255", true},  {"100.128.0.1", false},    {"169.254.169.254", true},
        {"172.16.0.1", true},      {"172.31.255.255", true},   {"172.32.0.1", false},     {"192.168.1.1", true},
        {"224.0.0.1", true},       {"255.255.255.255", true},  {"198.18.0.1", true},      {"8.8.8.8", false},
        {"::", true},              {"::1", true},              {"::ffff:127.0.0.1", true}, {"::ffff:8.8.8.8", false},
        {"::127.0.0.1", true},     {"64:ff9b::a00:1", true},   {"2002:7f00:1::", true},   {"2002:808:808::", false},
        {"fc00::1", true},         {"fd12::1", true},          {"fe80::1", true},         {"ff02::1", true},
        {"2001:db8::1", true},     {"2606:4700::1111", false},
    };
    for (const auto& [ip, forbidden] : cases) EXPECT_EQ(is_forbidden_ip_text(ip), forbidden) << ip;
    EXPECT_EQ(is_forbidden_ip_text("example.com"), std::nullopt);
}

TEST(AddressCheck, TheTextScreenLowerCasesAndLooksAnywhere) {
    const std::pair<const char*, bool> cases[] = {
        {"http://LOCALHOST:8080/x", true}, {"https://example.com/?u=http://127.0.0.1", true},
        {"http://[fe80::1]/", true},       {"http://172.32.0.1/", false},
        {"http://100.64.0.1/", false},     {"http://[2606:4700::1111]/", false},
        {"http://2130706433/", false},  // left to the check of the resolved address
    };
    for (const auto& [url, refused] : cases) EXPECT_EQ(has_private_address_text(url), refused) << url;
}

TEST(PageText, StripsMarkupAndKeepsTheTitleRaw) {
    EXPECT_EQ(strip_html_tags("a > b"), "a   b");
    EXPECT_EQ(strip_html_tags("x<b>y</b>&amp;lt; &#39;&nbsp;z <broken"), "x y < ' z ");
    EXPECT_EQ(remove_tag_blocks("a<SCRIPT>x</script>b<nav-bar>c</nav>d", "script"), "ab<nav-bar>c</nav>d");
    EXPECT_EQ(remove_tag_blocks("keep<script>lost", "script"), "keep");
    EXPECT_EQ(extract_between_ci("\xc4\xb0<TITLE a=1>T</Title>", "<title", "</title>"), " a=1>T");
    EXPECT_EQ(page_result_text("<html><title>A &amp; B</title><body>\n  One &amp; two \n\n<script>x</script></body>",
                               "https://e.com/"),
              "Title: A &amp; B\n\nURL: https://e.com/\n\nA & B\nOne & two");
    EXPECT_EQ(page_result_text("", "https://e.com/"), "URL: https://e.com/\n\n");
    EXPECT_EQ(page_result_text("<title> </title>", "u"), "Title: \n\nURL: u\n\n");
}

TEST(PageText, TheBudgetEndsOnACharacterBoundary) {
    const std::string head = "URL: u\n\n";  // 8 bytes
    const std::string body = std::string(15'000 - head.size() - 1, 'a') + "\xe2\x82\xac" + "tail";
    EXPECT_EQ(page_result_text(body, "u"), head + std::string(15'000 - head.size() - 1, 'a') + "\n\n[Content truncated]");
    const std::string fits(15'000 - head.size(), 'b');
    EXPECT_EQ(page_result_text(fits, "u"), head + fits);
    EXPECT_EQ(page_result_text("x", std::string(15'000, 'u')), "URL: " + std::string(15'000, 'u') + "\n\n\n\n[Content too large to display]");
}

}  // namespace
}  // namespace velsor::ai::tools
