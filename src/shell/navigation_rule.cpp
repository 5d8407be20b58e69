#include "shell/navigation_rule.hpp"

#include <cctype>
#include <string>

namespace velsor::shell {

namespace {

std::string lower_scheme(std::string_view uri) {
    auto colon = uri.find(':');
    if (colon == std::string_view::npos) return {};
    std::string scheme(uri.substr(0, colon));
    for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return scheme;
}

bool is_application_page(std::string_view uri, std::string_view app_origin) {
    if (!uri.starts_with(app_origin)) return false;
    std::string_view rest = uri.substr(app_origin.size());
    std::string_view path = rest.substr(0, rest.find_first_of("?#"));
    return path == "/" || path == "/index.html";
}

} // namespace

NavigationVerdict judge_navigation(std::string_view uri, std::string_view app_origin, NavigationKind kind) {
    std::string scheme = lower_scheme(uri);
    if (scheme == "http" || scheme == "https" || scheme == "mailto") return NavigationVerdict::OpenExternally;
    if (kind == NavigationKind::NewWindow) return NavigationVerdict::Refuse;
    if (is_application_page(uri, app_origin)) return NavigationVerdict::Allow;
    // about:blank and the HTML view's blob: frame; a data: page in place of ours is refused.
    if (scheme == "about" || scheme == "blob") return NavigationVerdict::Allow;
    return NavigationVerdict::Refuse;
}

} // namespace velsor::shell
