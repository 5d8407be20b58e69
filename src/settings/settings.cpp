#include "settings/settings.hpp"

#include "util/data_dir.hpp"
#include "util/file_reader.hpp"
#include "util/file_writer.hpp"
#include "util/json_text.hpp"
#include "util/set_aside.hpp"
#include "util/store_lock.hpp"
#include "util/utf8.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

namespace velsor {
namespace {

// "a number", "an array", "null".
std::string kind_of(const nlohmann::json& value) {
    if (value.is_null()) return "null";
    return fmt::format("{} {}", value.is_array() || value.is_object() ? "an" : "a", value.type_name());
}

// Why the file's text is no settings record; nothing when it is one.
std::optional<std::string> unreadable_because(const std::string& text, nlohmann::json& value) {
    if (!utf8::is_valid(text)) return "it is not valid UTF-8";
    auto parsed = json_text::parse_value(text);
    if (!parsed) return parsed.error();
    if (!parsed->is_object()) return fmt::format("it holds {}, not an object", kind_of(*parsed));
    value = std::move(*parsed);
    return std::nullopt;
}

}  // namespace

std::filesystem::path settings_file_path() { return product_dir() / "settings.json"; }

nlohmann::json load_settings() {
    const auto path = settings_file_path();
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return nlohmann::json::object();
    auto text = read_whole_file(path);
    if (!text) return nlohmann::json::object();
    nlohmann::json settings;
    if (auto why = unreadable_because(*text, settings)) {
        // The next save would write the interface's defaults over it.
        (void)set_aside_unreadable(path, *why, "settings");
        return nlohmann::json::object();
    }
    return settings;
}

std::string settings_text(const nlohmann::json& settings) {
    // nlohmann::json keeps objects in std::map order, which is byte order for
    // UTF-8 keys, at every level.
    return settings.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

namespace {

// The file may still hold secrets in clear, as earlier versions wrote them.
FileWriteResult write_settings_file(const nlohmann::json& settings) {
    return write_file_atomically(settings_file_path(), settings_text(settings), {.new_file_mode = 0600, .private_file = true});
}

std::string save_failure(std::string_view why) { return fmt::format("Failed to save settings: {}", why); }

// The file holds the interface's record, an object; anything else would be
// set aside as unreadable at the next start.
Status check_shape(const nlohmann::json& settings) {
    if (settings.is_object()) return {};
    return fail(save_failure(fmt::format("the settings must be an object, not {}", kind_of(settings))));
}

}  // namespace

Status save_settings(const nlohmann::json& settings) {
    VELSOR_TRY(check_shape(settings));
    auto held = StoreLock::take(settings_file_path());
    if (!held) return fail(save_failure(held.error()));
    auto written = write_settings_file(settings);
    if (!written) return fail(save_failure(written.error().text()));
    return {};
}

namespace {

Result<secrets::PairedRecord> open_record(const SettingsSecrets& secrets, secrets::SecretStore& store) {
    std::vector<std::string> kinds;
    for (const auto& part : secrets.parts()) kinds.push_back(part.kind);
    return secrets::PairedRecord::open(store, settings_file_path(), std::move(kinds));
}

}  // namespace

nlohmann::json load_settings(const SettingsSecrets& secrets) {
    if (secrets.parts().empty()) return load_settings();
    secrets::SecretStore store(product_dir());
    return load_settings(secrets, store);
}

nlohmann::json load_settings(const SettingsSecrets& secrets, secrets::SecretStore& store) {
    // Under the file's lock: a save of another copy of the program is never
    // read half-way, and the leftovers forgotten below are no save's in progress.
    auto record = open_record(secrets, store);
    auto settings = load_settings();
    std::set<secrets::SecretId> named;
    for (const auto& part : secrets.parts()) part.unseal(settings, store, named);
    if (record) record->forget_all_but(named);
    return settings;
}

Status save_settings(nlohmann::json settings, const SettingsSecrets& secrets) {
    if (secrets.parts().empty()) return save_settings(settings);
    secrets::SecretStore store(product_dir());
    return save_settings(std::move(settings), secrets, store);
}

namespace {

// Seals and writes `settings` while `record` holds the lock; `stored` is the record as the file holds it.
Status seal_and_write(nlohmann::json settings, const nlohmann::json& stored, const SettingsSecrets& secrets,
                      secrets::PairedRecord& record) {
    auto generation = record.begin_save(0);
    if (!generation) return fail(save_failure(generation.error()));
    for (const auto& part : secrets.parts()) part.seal(settings, stored, record, *generation);
    auto saved = record.commit([&] { return write_settings_file(settings); });
    if (!saved) return fail(save_failure(saved.error()));
    return {};
}

Status check_change(const SettingsChange& change) {
    if (!change.set.is_object()) return fail(save_failure("the keys to set must be an object"));
    if (!change.items.is_object()) return fail(save_failure("the list changes must be an object"));
    for (const auto& [key, list] : change.items.items()) {
        const auto put = list.find("put");
        const auto removed = list.find("remove");
        bool ok = list.is_object() && (put == list.end() || put->is_array()) && (removed == list.end() || removed->is_array());
        if (ok && put != list.end()) {
            for (const auto& item : *put) ok = ok && item.is_object() && item.contains("id") && item["id"].is_string();
        }
        if (ok && removed != list.end()) {
            for (const auto& id : *removed) ok = ok && id.is_string();
        }
        if (!ok) return fail(save_failure(fmt::format("the change of '{}' must put records with an id and remove ids", key)));
    }
    return {};
}

Result<nlohmann::json> changed(nlohmann::json settings, const SettingsChange& change) {
    for (const auto& [key, value] : change.set.items()) {
        if (value.is_null()) settings.erase(key);
        else settings[key] = value;
    }
    for (const auto& [key, list] : change.items.items()) {
        nlohmann::json& items = settings[key];
        if (items.is_null()) items = nlohmann::json::array();
        if (!items.is_array()) return fail(save_failure(fmt::format("'{}' holds {}, not a list", key, kind_of(items))));
        auto id_of = [](const nlohmann::json& item) -> std::string {
            return item.is_object() && item.contains("id") && item["id"].is_string() ? item["id"].get<std::string>() : "";
        };
        if (auto removed = list.find("remove"); removed != list.end()) {
            const std::set<std::string> ids(removed->begin(), removed->end());
            nlohmann::json kept = nlohmann::json::array();
            for (auto& item : items) {
                if (!ids.contains(id_of(item))) kept.push_back(std::move(item));
            }
            items = std::move(kept);
        }
        if (auto put = list.find("put"); put != list.end()) {
            for (const auto& record : *put) {
                auto same = std::find_if(items.begin(), items.end(), [&](const auto& item) { return id_of(item) == id_of(record); });
                if (same != items.end()) *same = record;
                else items.push_back(record);
            }
        }
    }
    return settings;
}

}  // namespace

Status save_settings(nlohmann::json settings, const SettingsSecrets& secrets, secrets::SecretStore& store) {
    VELSOR_TRY(check_shape(settings));
    auto record = open_record(secrets, store);
    if (!record) return fail(save_failure(record.error()));
    return seal_and_write(std::move(settings), load_settings(), secrets, *record);
}

Status change_settings(const SettingsChange& change, const SettingsSecrets& secrets) {
    secrets::SecretStore store(product_dir());
    return change_settings(change, secrets, store);
}

Status change_settings(const SettingsChange& change, const SettingsSecrets& secrets, secrets::SecretStore& store) {
    VELSOR_TRY(check_change(change));
    auto record = open_record(secrets, store);
    if (!record) return fail(save_failure(record.error()));
    // The change applies to the file as it is now, its secrets still sealed:
    // the markers of values it leaves alone go back as they are, naming their entries.
    const nlohmann::json stored = load_settings();
    auto next = VELSOR_TRY(changed(stored, change));
    return seal_and_write(std::move(next), stored, secrets, *record);
}

}  // namespace velsor
