#pragma once
// The constant record that tells the window shell who the application is, which
// window to open, what policy to send and what the page may call.

#include "app_config/capability.hpp"
#include "app_config/embedded_assets.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velsor::app_config {

struct SemanticVersion {
    uint64_t major = 0, minor = 0, patch = 0;
    std::string pre;  // pre-release text, empty for a release

    static std::optional<SemanticVersion> parse(std::string_view text);
    std::string text() const;
    // Precedence as semantic versioning orders releases: a release outranks its
    // pre-releases, and numeric pre-release identifiers compare as numbers.
    static int compare(const SemanticVersion& a, const SemanticVersion& b);
    friend std::strong_ordering operator<=>(const SemanticVersion& a, const SemanticVersion& b) {
        return compare(a, b) <=> 0;
    }
    friend bool operator==(const SemanticVersion& a, const SemanticVersion& b) { return compare(a, b) == 0; }
};

struct WindowConfig {
    std::string label = "main";
    bool create = true;
    std::string url = "index.html";
    std::optional<std::string> user_agent;
    bool drag_drop_enabled = true;
    bool center = false;
    std::optional<double> x, y;
    double width = 1100.0, height = 720.0;
    std::optional<double> min_width = 680.0, min_height = 480.0;
    std::optional<double> max_width, max_height;
    bool resizable = true, maximizable = true, minimizable = true, closable = true;
    std::string title = "Velsor";
    bool fullscreen = false, focus = true, transparent = false, maximized = false, visible = true;
    bool decorations = true, always_on_top = false, content_protected = false, skip_taskbar = false;
    std::optional<std::string> theme;
    bool shadow = true, incognito = false, zoom_hotkeys_enabled = false, use_https_scheme = false;
    std::optional<bool> devtools;
    std::optional<std::string> background_color;
    std::optional<std::string> data_directory;
};

struct SecurityConfig {
    std::string csp;
    std::optional<std::string> dev_csp;
    bool freeze_prototype = false;
    bool dangerous_disable_asset_csp_modification = false;
    std::vector<std::string> asset_scope = {"**"};
    bool asset_protocol_enabled = false;
    std::vector<std::string> capabilities;
};

struct AppConfiguration {
    std::string identifier;
    std::string product_name;
    std::string version;
    std::optional<std::string> main_binary_name;
    std::vector<WindowConfig> windows;
    SecurityConfig security;
    bool tray_icon = false;
    bool global_page_api = false;
    std::string dev_url;
    std::string frontend_dist;
    std::vector<std::string> bundle_icons;
    std::map<std::string, nlohmann::json> plugins;
};

struct PackageRecord {
    std::string name;
    SemanticVersion version;
    std::string description;
    std::string crate_name;
};

struct AppContext {
    AppConfiguration config;
    PackageRecord package;
    std::vector<uint8_t> window_icon_rgba;  // 256 × 256 × 4
    CapabilityTable permissions;
    EmbeddedAssetTable assets;

    const WindowConfig& main_window() const { return config.windows.front(); }
    // The updater's single endpoint and its public key ("" means updates are never offered).
    std::string updater_endpoint() const;
    std::string updater_pubkey() const;
};

// The 268-character policy sent with the document.
extern const char* const content_security_policy;

// Addresses the page may call across origins even when the service sends no
// CORS headers: the chat-completions endpoint the assistant panel calls itself
// for history summaries and notes. Null-terminated, as WebKit takes it.
extern const char* const page_cors_allowlist[3];

AppContext generate_app_context(const EmbeddedAssetTable& description);

}  // namespace velsor::app_config
