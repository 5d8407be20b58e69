/*
 * Assembles the constant record the window shell starts from: configuration, package data,
 * permissions, assets and a drawn icon. generate_app_context fills the configuration first,
 * because the package version is parsed from its version text. The updater's settings travel as
 * JSON under the "updater" plugin key, and the two AppContext accessors read them back from there.
 * SemanticVersion parses and orders version texts independently of the rest.
 */
#include "app_config/app_context.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace velsor::app_config {

// The pieces join into one string without separators, so each break needs its own space, as after
// 'self' before data:.
const char* const content_security_policy =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self' 'unsafe-eval' blob:; img-src 'self' "
    "data: blob: asset: https://asset.localhost; font-src 'self' data:; connect-src ipc: http://ipc.localhost asset: "
    "https://asset.localhost; worker-src 'self' blob:; form-action 'none'";

const char* const page_cors_allowlist[3] = {"https://*/*/chat/completions", "http://*/*/chat/completions", nullptr};

namespace {

const char* const updater_endpoint_url = "https://github.com/velsor-app/velsor/releases/latest/download/latest.json";

// Accepts plain decimal digits only: "0" passes, while "", "01", "+1", "1a" and a value beyond 64
// bits fail.
bool parse_number(std::string_view s, uint64_t& out) {
    if (s.empty() || (s.size() > 1 && s[0] == '0')) return false;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc{} && ptr == s.data() + s.size();
}

// A plain rounded square in the product's ink colour; the real artwork ships as
// files under assets/icons and is not needed at run time.
std::vector<uint8_t> make_window_icon() {
    constexpr int n = 256;
    std::vector<uint8_t> rgba(n * n * 4);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            // dx and dy tell how far a pixel lies outside the inner square from 40 to 215, and are
            // 0 within it. At (0,0) both are 40 and 3200 exceeds 1600, so the corner is
            // transparent; at (0,128) the sum is exactly 1600 and the pixel is inside.
            int dx = std::max({0, 40 - x, x - (n - 41)}), dy = std::max({0, 40 - y, y - (n - 41)});
            bool inside = dx * dx + dy * dy <= 40 * 40;
            uint8_t* p = &rgba[(y * n + x) * 4];
            p[0] = 0x2b, p[1] = 0x4c, p[2] = 0x7e, p[3] = inside ? 0xff : 0;
        }
    return rgba;
}

}  // namespace

std::optional<SemanticVersion> SemanticVersion::parse(std::string_view text) {
    SemanticVersion v;
    if (!text.empty() && text[0] == 'v') text.remove_prefix(1);
    // Build metadata goes before the dash is looked for, so that "1.2.3+a-b" is read as the
    // release 1.2.3 and not as a pre-release.
    auto build = text.find('+');
    if (build != std::string_view::npos) text = text.substr(0, build);
    auto dash = text.find('-');
    if (dash != std::string_view::npos) {
        v.pre = std::string(text.substr(dash + 1));
        if (v.pre.empty()) return std::nullopt;
        text = text.substr(0, dash);
    }
    auto d1 = text.find('.');
    if (d1 == std::string_view::npos) return std::nullopt;
    auto d2 = text.find('.', d1 + 1);
    if (d2 == std::string_view::npos) return std::nullopt;
    if (!parse_number(text.substr(0, d1), v.major) || !parse_number(text.substr(d1 + 1, d2 - d1 - 1), v.minor) ||
        !parse_number(text.substr(d2 + 1), v.patch))
        return std::nullopt;
    return v;
}

std::string SemanticVersion::text() const {
    auto base = fmt::format("{}.{}.{}", major, minor, patch);
    return pre.empty() ? base : base + "-" + pre;
}

// Returns -1, 0 or 1. For "1.0.0-beta.2" against "1.0.0-beta.11" the numbers and "beta" tie, then
// "2" is shorter than "11", so the first is lower.
int SemanticVersion::compare(const SemanticVersion& a, const SemanticVersion& b) {
    auto t = [](const SemanticVersion& v) { return std::tie(v.major, v.minor, v.patch); };
    if (t(a) != t(b)) return t(a) < t(b) ? -1 : 1;
    if (a.pre == b.pre) return 0;
    if (a.pre.empty()) return 1;  // a release outranks its pre-releases
    if (b.pre.empty()) return -1;
    // Dot-separated identifiers, left to right: numbers by value and below words,
    // words by their bytes; the shorter list is lower when one is a prefix.
    auto numeric = [](std::string_view s) {
        return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    std::string_view x = a.pre, y = b.pre;
    while (!x.empty() && !y.empty()) {
        // npos is the largest size_t, so the minimum takes the whole remainder when no dot is
        // left.
        auto cut_x = std::min(x.find('.'), x.size()), cut_y = std::min(y.find('.'), y.size());
        auto ix = x.substr(0, cut_x), iy = y.substr(0, cut_y);
        // Drops the identifier with its dot; the cap keeps the last identifier from removing more
        // than there is.
        x.remove_prefix(std::min(cut_x + 1, x.size()));
        y.remove_prefix(std::min(cut_y + 1, y.size()));
        bool nx = numeric(ix), ny = numeric(iy);
        if (nx && ny) {
            // Leading zeros are not expected; a longer number is the larger one.
            if (ix.size() != iy.size()) return ix.size() < iy.size() ? -1 : 1;
            if (ix != iy) return ix < iy ? -1 : 1;
        } else if (nx != ny) {
            return nx ? -1 : 1;
        } else if (ix != iy) {
            return ix < iy ? -1 : 1;
        }
    }
    // One list ran out while all before it tied: "alpha" is lower than "alpha.1".
    if (x.empty() && y.empty()) return 0;
    return x.empty() ? -1 : 1;
}

// Empty when there is no updater entry or its endpoint list is empty; front() must not be reached
// on an empty list.
std::string AppContext::updater_endpoint() const {
    auto it = config.plugins.find("updater");
    if (it == config.plugins.end()) return {};
    const auto& endpoints = it->second.value("endpoints", nlohmann::json::array());
    return endpoints.empty() ? std::string{} : endpoints.front().get<std::string>();
}

std::string AppContext::updater_pubkey() const {
    auto it = config.plugins.find("updater");
    return it == config.plugins.end() ? std::string{} : it->second.value("pubkey", std::string{});
}

AppContext generate_app_context(const EmbeddedAssetTable& description) {
    AppContext context;
    auto& config = context.config;
    config.product_name = "Velsor";
    config.version = "2.7.0";
    config.identifier = "com.velsor.markdown";

    // main_window() takes the front of this list, so at least one window has to be here.
    config.windows.push_back(WindowConfig{});

    config.security.csp = content_security_policy;
    config.security.asset_scope = {"**"};

    config.dev_url = "http://localhost:5173";
    config.frontend_dist = "../dist";
    config.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                           "icons/icon.ico"};

    nlohmann::json updater = nlohmann::json::object();
    updater["endpoints"] = nlohmann::json::array({updater_endpoint_url});
    updater["pubkey"] = "";
    config.plugins["updater"] = updater;

    // Copies the table's pointer to the file entries, not the entries, so these must outlive the
    // context.
    context.assets = description;

    auto version = SemanticVersion::parse(config.version);
    // Only a malformed version literal above leads here, so a bad edit to it shows up at the first
    // call.
    if (!version) throw std::logic_error("the compiled-in version is not a semantic version");
    context.package = PackageRecord{"Velsor", *version, "Velsor \xE2\x80\x94 Markdown Reader & Converter", "velsor"};

    context.permissions = CapabilityTable::build();
    context.window_icon_rgba = make_window_icon();
    return context;
}

}  // namespace velsor::app_config
