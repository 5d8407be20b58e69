#pragma once
// The configuration file "ai-config.json" with its secrets kept apart: the
// file holds empty texts where the keys were, the keys live in the secret store.

#include "ai/config/ai_config.hpp"
#include "secrets/secret_store.hpp"
#include "util/result.hpp"

#include <filesystem>
#include <optional>

namespace velsor::ai {

// The secret store's names for the record's three kinds of secret.
secrets::SecretId api_key_id();
secrets::SecretId search_api_key_id();
secrets::SecretId provider_key_id(const std::string& base_url);

// The record of the file in `folder`, its secrets filled in from the store
// (where an entry exists; else the file's own value, as an older file held
// them in clear). Nothing when the file is missing or not a valid record; a
// file that is not one is first set aside (util/set_aside.hpp).
std::optional<AiConfig> load_config_file(const std::filesystem::path& folder, secrets::SecretStore& store);

// Stores every secret first, then replaces the file (0600) with the record
// whose secrets are blanked, and only then forgets stale secrets. On any
// failure the old file and the old secrets stay as they were. The error is
// "Failed to save config: {cause}".
Status save_config_file(const std::filesystem::path& folder, const AiConfig& config, secrets::SecretStore& store);

}  // namespace velsor::ai
