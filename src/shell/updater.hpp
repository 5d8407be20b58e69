#pragma once
// The native side of the update check: fetch the release manifest, compare its
// version with ours, and install a download only after its signature verifies.

#include "app_config/app_context.hpp"
#include "util/result.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace velsor::shell {

struct ReleaseManifest {
    std::string version;
    std::string notes;
    std::string pub_date;
    std::string url;
    std::string signature;  // base64 of the Ed25519 signature over the file
};

// Null when there is nothing to offer: no signing key configured, no newer
// release, or the manifest names no build for this platform.
Result<nlohmann::json> check_for_update(const app_config::AppContext& context);

// Downloads the release into a file beside the running executable (bounded,
// never held in memory), verifies it and renames it over the executable. The
// caller restarts.
Status download_and_install(const app_config::AppContext& context);

// Parsing and verification, exposed for tests.
Result<ReleaseManifest> parse_manifest(const std::string& text, const std::string& platform_key);
Status verify_signature(std::string_view data, const std::string& signature_base64, const std::string& pubkey_base64);

}  // namespace velsor::shell
