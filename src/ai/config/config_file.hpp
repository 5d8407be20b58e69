#pragma once
// The configuration file "ai-config.json" with its secrets kept apart: the
// file holds empty texts where the keys were, the keys live in the secret store.
//
// Saved as a paired record (secrets/paired_record.hpp): the file names the
// generation of the keys stored with it, so a save cut short at any point (a
// crash, a kill) leaves a file whose address and model still go with the keys
// stored beside it: the old set or the new one, never one service's address
// with another's key.

#include "ai/config/ai_config.hpp"
#include "secrets/secret_store.hpp"
#include "util/result.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>

namespace velsor::ai {

// The secret store's names for the record's three kinds of secret in one
// generation; generation 0 gives the names used before there were generations.
secrets::SecretId api_key_id(uint64_t generation);
secrets::SecretId search_api_key_id(uint64_t generation);
secrets::SecretId provider_key_id(uint64_t generation, const std::string& base_url);

// The record of the file in `folder`, its secrets filled in from the store
// (where an entry of the file's generation exists; else the file's own value,
// as an older file held them in clear). Keys of older generations, left by a
// save that ended before it could forget them, are forgotten. Nothing when
// the file is missing or not a valid record; a file that is not one is first
// set aside (util/set_aside.hpp). A key the store holds and cannot give back
// (a keyring that refuses or does not answer, a key file that cannot serve)
// stays blank, and `unreadable_keys` gets it by its place in the record's JSON
// form ("api_key", "search_api_key", "provider_keys": {url}) with the
// store's words; an empty object when every key was read.
std::optional<AiConfig> load_config_file(const std::filesystem::path& folder, secrets::SecretStore& store,
                                         nlohmann::json* unreadable_keys = nullptr);

// Stores every secret under a new generation first, then replaces the file
// (0600) with the record whose secrets are blanked and which names that
// generation, and only then forgets the keys of older generations. On any
// failure the old file and the old secrets stay as they were. The error is
// "Failed to save config: {cause}". A key of the stored record that could not
// be read and that `config` leaves blank refuses the save: it would be lost.
Status save_config_file(const std::filesystem::path& folder, const AiConfig& config, secrets::SecretStore& store);

// Sets the fields `changes` names (of the record's JSON form; "provider_keys"
// by service, null removing one) in the record as stored, and saves it as
// save_config_file() does, all under the record's lock: what another window
// saved meanwhile in the other fields stays. Gives the record as saved.
Result<AiConfig> change_config_file(const std::filesystem::path& folder, const nlohmann::json& changes,
                                    secrets::SecretStore& store);

}  // namespace velsor::ai
