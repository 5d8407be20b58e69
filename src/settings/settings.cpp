#include "settings/settings.hpp"

#include "util/data_dir.hpp"
#include "util/file_reader.hpp"
#include "util/file_writer.hpp"
#include "util/json_text.hpp"
#include "util/utf8.hpp"

#include <fmt/format.h>

#include <mutex>

namespace velsor {

std::filesystem::path settings_file_path() { return product_dir() / "settings.json"; }

nlohmann::json load_settings() {
    auto text = read_whole_file(settings_file_path());
    if (!text || !utf8::is_valid(*text)) return nlohmann::json::object();
    return json_text::parse_value(*text).value_or(nlohmann::json::object());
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

}  // namespace

Status save_settings(const nlohmann::json& settings) {
    auto written = write_settings_file(settings);
    if (!written) return fail(save_failure(written.error().text()));
    return {};
}

nlohmann::json load_settings(const SettingsSecrets& secrets) {
    auto settings = load_settings();
    if (secrets.parts().empty()) return settings;
    secrets::SecretStore store(product_dir());
    for (const auto& part : secrets.parts()) part.unseal(settings, store);
    return settings;
}

Status save_settings(nlohmann::json settings, const SettingsSecrets& secrets) {
    // A save reads which secrets are stale and settles them after the write;
    // two saves interleaving could remove each other's secrets.
    static std::mutex saving;
    std::lock_guard lock(saving);
    secrets::SecretStore store(product_dir());
    std::vector<secrets::Change> changes;
    for (const auto& part : secrets.parts()) {
        auto sealed = part.seal(settings, store);
        changes.insert(changes.end(), std::make_move_iterator(sealed.begin()), std::make_move_iterator(sealed.end()));
    }
    if (changes.empty()) return save_settings(settings);
    auto pending = store.save(std::move(changes));
    if (!pending) return fail(save_failure(pending.error()));
    auto written = write_settings_file(settings);
    if (!written) {
        pending->undo();
        return fail(save_failure(written.error().text()));
    }
    pending->finish();
    return {};
}

}  // namespace velsor
