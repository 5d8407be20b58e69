#include "settings/settings.hpp"

#include "util/data_dir.hpp"
#include "util/file_reader.hpp"
#include "util/file_writer.hpp"
#include "util/json_text.hpp"
#include "util/set_aside.hpp"
#include "util/store_lock.hpp"
#include "util/utf8.hpp"

#include <fmt/format.h>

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
    return write_file_atomically(settings_file_path(), settings_text(settings), {.new_file_mode = 0600});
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

Status save_settings(nlohmann::json settings, const SettingsSecrets& secrets, secrets::SecretStore& store) {
    VELSOR_TRY(check_shape(settings));
    auto record = open_record(secrets, store);
    if (!record) return fail(save_failure(record.error()));
    auto generation = record->begin_save(0);
    if (!generation) return fail(save_failure(generation.error()));
    const nlohmann::json stored = load_settings();
    for (const auto& part : secrets.parts()) part.seal(settings, stored, *record, *generation);
    auto saved = record->commit([&] { return write_settings_file(settings); });
    if (!saved) return fail(save_failure(saved.error()));
    return {};
}

}  // namespace velsor
