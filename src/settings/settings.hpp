#pragma once
// The interface's settings record, "settings.json" in the product folder. The
// native side loads and stores the whole value; only the parts that hold
// secrets, registered by their subsystems, look inside it to keep those
// secrets in the secret store instead of the file.
// Door for: terminal.

#include "secrets/paired_record.hpp"
#include "secrets/secret_store.hpp"
#include "util/result.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace velsor {

// product_dir()/settings.json, creating the product folder first.
std::filesystem::path settings_file_path();

// The stored record; {} when the file is missing or cannot be read. A file that
// is not UTF-8, not JSON or not an object is first set aside (util/set_aside.hpp).
nlohmann::json load_settings();

// Stores the record whole, atomically; only an object is stored. Error:
// "Failed to save settings: {}".
Status save_settings(const nlohmann::json& settings);

// One part of the settings whose values are secrets, saved with the file as
// one paired record (secrets/paired_record.hpp).
struct SecretSettingsPart {
    std::string kind;  // the secret kind that holds the part's values
    // Puts markers of the save's generation (`record.begin_save` was called)
    // in the value in place of the secrets, storing them in `record`; `stored`
    // is the record as the file holds it now.
    std::function<void(nlohmann::json& settings, const nlohmann::json& stored, secrets::PairedRecord& record,
                       uint64_t generation)>
        seal;
    // Puts the stored secrets back in place of the markers, adding the entries
    // the markers name to `named`. A secret that cannot be given back is never
    // handed out as its marker.
    std::function<void(nlohmann::json& settings, secrets::SecretStore& store, std::set<secrets::SecretId>& named)>
        unseal;
};

// The parts registered at start-up (a managed state; filled before the first command).
class SettingsSecrets {
public:
    void add(SecretSettingsPart part) { m_parts.push_back(std::move(part)); }
    const std::vector<SecretSettingsPart>& parts() const { return m_parts; }

private:
    std::vector<SecretSettingsPart> m_parts;
};

// The stored value with the parts' secrets put back.
nlohmann::json load_settings(const SettingsSecrets& secrets);
nlohmann::json load_settings(const SettingsSecrets& secrets, secrets::SecretStore& store);

// Stores the parts' secrets first, then the value with markers in their place,
// under the file's lock; when either fails, the old file and the old secrets
// stay as they were.
Status save_settings(nlohmann::json settings, const SettingsSecrets& secrets);
Status save_settings(nlohmann::json settings, const SettingsSecrets& secrets, secrets::SecretStore& store);

// A change of some keys, applied to the record as stored when the change is
// made, so that changes of other keys (by another view or another copy of the
// program) made since the record was read are kept.
struct SettingsChange {
    // Keys set to these values; a key set to null is removed.
    nlohmann::json set = nlohmann::json::object();
    // Keys that hold a list of records with an "id": per key, "put" (records
    // that replace the one of their id, or join the end) and "remove" (ids).
    nlohmann::json items = nlohmann::json::object();
};

// Reads the stored record, applies `change` and stores it, all under the
// file's lock, the parts' secrets as save_settings() keeps them. Error:
// "Failed to save settings: {}"; nothing is changed then.
Status change_settings(const SettingsChange& change, const SettingsSecrets& secrets);
Status change_settings(const SettingsChange& change, const SettingsSecrets& secrets, secrets::SecretStore& store);

// The stored form: two-space indentation, every object's keys in UTF-8 byte
// order, no newline at the end.
std::string settings_text(const nlohmann::json& settings);

}  // namespace velsor
