/*
 * Tables of addresses and the verdict the navigation rule gives each one. The verdict depends on
 * the address, the application's origin and the kind of navigation, so the same address can appear
 * with different outcomes. Nothing is loaded; the rule is called as a plain function.
 */
#include "shell/navigation_rule.hpp"

#include <gtest/gtest.h>

using velsor::shell::judge_navigation;
using velsor::shell::NavigationKind;
using velsor::shell::NavigationVerdict;

namespace {

// The origin has no trailing slash. The "localhostile" row therefore begins with this very text,
// and a bare prefix comparison would take it for the application's own.
constexpr const char* origin = "velsor://localhost";

struct Case {
    const char* uri;
    NavigationKind kind;
    NavigationVerdict verdict;
};

} // namespace

TEST(NavigationRule, OnlyTheApplicationsOwnPageStaysInTheWindow) {
    using K = NavigationKind;
    using V = NavigationVerdict;
    const Case cases[] = {
        {"velsor://localhost/", K::InFrame, V::Allow},
        {"velsor://localhost/index.html", K::InFrame, V::Allow},
        {"velsor://localhost/?token=x#top", K::InFrame, V::Allow},
        {"velsor://localhost/#release-types", K::InFrame, V::Allow},
        // Any other address of the same origin would replace the page and its unsaved text.
        {"velsor://localhost/docs/guide.md", K::InFrame, V::Refuse},
        {"velsor://localhost/assets/index.js", K::InFrame, V::Refuse},
        {"velsor://localhost/index.html.evil", K::InFrame, V::Refuse},
        {"velsor://localhostile/", K::InFrame, V::Refuse},
        {"asset://localhost/%2Fhome%2Fu%2Fa.svg", K::InFrame, V::Refuse},
        {"file:///etc/passwd", K::InFrame, V::Refuse},
        {"javascript:alert(1)", K::InFrame, V::Refuse},
        {"data:text/html,<b>x</b>", K::InFrame, V::Refuse},
        {"about:blank", K::InFrame, V::Allow},
        {"blob:velsor://localhost/1234", K::InFrame, V::Allow},
        {"https://example.com/", K::InFrame, V::OpenExternally},
        {"HTTP://example.com/", K::InFrame, V::OpenExternally},
        {"mailto:a@b.c", K::NewWindow, V::OpenExternally},
        {"velsor://localhost/", K::NewWindow, V::Refuse},
        {"blob:velsor://localhost/1234", K::NewWindow, V::Refuse},
    };
    for (const auto& c : cases) EXPECT_EQ(judge_navigation(c.uri, origin, c.kind), c.verdict) << c.uri;
}

TEST(NavigationRule, TheTopFrameShowsNoDocumentButTheInterface) {
    using V = NavigationVerdict;
    // The blob and about:blank addresses allowed as InFrame above are refused here, and a web
    // address is refused rather than opened externally. Only the page itself passes, with or
    // without a query.
    const std::pair<const char*, V> cases[] = {
        {"velsor://localhost/", V::Allow},
        {"velsor://localhost/?token=x#top", V::Allow},
        {"blob:velsor://localhost/1234", V::Refuse},
        {"data:text/html,<b>x</b>", V::Refuse},
        {"about:blank", V::Refuse},
        {"velsor://localhost/assets/index.js", V::Refuse},
        {"https://example.com/", V::Refuse},
    };
    for (const auto& [uri, verdict] : cases)
        EXPECT_EQ(judge_navigation(uri, origin, NavigationKind::TopFrameDocument), verdict) << uri;
}
