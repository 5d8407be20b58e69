#include "shell/navigation_rule.hpp"

#include "util/url_scheme.hpp"

#include <string>

namespace velsor::shell {

namespace {

bool is_application_page(std::string_view uri, std::string_view app_origin) {
    if (!uri.starts_with(app_origin)) return false;
    std::string_view rest = uri.substr(app_origin.size());
    std::string_view path = rest.substr(0, rest.find_first_of("?#"));
    return path == "/" || path == "/index.html";
}

} // namespace

NavigationVerdict judge_navigation(std::string_view uri, std::string_view app_origin, NavigationKind kind) {
    // The top frame holds the interface and nothing else: a blob: or data:
    // document there would take the page's place and its unsaved text.
    if (kind == NavigationKind::TopFrameDocument) {
        return is_application_page(uri, app_origin) ? NavigationVerdict::Allow : NavigationVerdict::Refuse;
    }
    const std::string scheme = url_scheme(uri).value_or("");
    if (scheme == "http" || scheme == "https" || scheme == "mailto") return NavigationVerdict::OpenExternally;
    if (kind == NavigationKind::NewWindow) return NavigationVerdict::Refuse;
    if (is_application_page(uri, app_origin)) return NavigationVerdict::Allow;
    // about:blank, about:srcdoc and blob: frames; a data: page in place of ours is refused.
    if (scheme == "about" || scheme == "blob") return NavigationVerdict::Allow;
    return NavigationVerdict::Refuse;
}

} // namespace velsor::shell
