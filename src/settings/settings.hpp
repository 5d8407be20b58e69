#pragma once
// The interface's settings record, "settings.json" in the product folder. The
// native side loads and stores the whole value; only the parts that hold
// secrets, registered by their subsystems, look inside it to keep those
// secrets in the secret store instead of the file.
// Door for: terminal.

#include "secrets/secret_store.hpp"
#include "util/result.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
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

// One part of the settings whose values are secrets.
struct SecretSettingsPart {
    // Puts markers in the value in place of the secrets and says what the
    // store must hold (and which of the part's entries are stale).
    std::function<std::vector<secrets::Change>(nlohmann::json& settings, secrets::SecretStore& store)> seal;
    // Puts the stored secrets back in place of the markers.
    std::function<void(nlohmann::json& settings, secrets::SecretStore& store)> unseal;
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

// Stores the parts' secrets first, then the value with markers in their place;
// when either fails, the old file and the old secrets stay as they were.
Status save_settings(nlohmann::json settings, const SettingsSecrets& secrets);

// The stored form: two-space indentation, every object's keys in UTF-8 byte
// order, no newline at the end.
std::string settings_text(const nlohmann::json& settings);

}  // namespace velsor
