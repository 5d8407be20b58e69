#include "ai/config/config_file.hpp"

#include "util/file_reader.hpp"
#include "util/file_writer.hpp"
#include "util/set_aside.hpp"

#include <fmt/format.h>

#include <set>

#include <sys/stat.h>

namespace velsor::ai {
namespace {

constexpr const char* kFileName = "ai-config.json";

std::optional<secrets::Change> secret_change(secrets::SecretId id, const std::string& value) {
    if (value.empty()) return secrets::Change{std::move(id), std::nullopt};
    return secrets::Change{std::move(id), value};
}

}  // namespace

secrets::SecretId api_key_id() { return {"api_key", ""}; }
secrets::SecretId search_api_key_id() { return {"search_api_key", ""}; }
secrets::SecretId provider_key_id(const std::string& base_url) { return {"provider_key", base_url}; }

std::optional<AiConfig> load_config_file(const std::filesystem::path& folder, secrets::SecretStore& store) {
    const std::filesystem::path path = folder / kFileName;
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return std::nullopt;
    auto text = read_whole_file(path);
    if (!text) return std::nullopt;
    auto config = read_ai_config_text(*text);
    if (!config) {
        // The dialog would save its defaults over it; the user's prompts and
        // providers in it are kept for them to restore.
        (void)set_aside_unreadable(path, config.error(), "ai");
        return std::nullopt;
    }
    if (auto key = store.find(api_key_id())) config->api_key = *key;
    if (auto key = store.find(search_api_key_id())) config->search_api_key = *key;
    for (auto& [url, key] : config->provider_keys) {
        if (auto stored = store.find(provider_key_id(url))) key = *stored;
    }
    return *config;
}

Status save_config_file(const std::filesystem::path& folder, const AiConfig& config, secrets::SecretStore& store) {
    auto failed = [](const std::string& cause) { return fail(fmt::format("Failed to save config: {}", cause)); };

    std::vector<secrets::Change> changes;
    changes.push_back(*secret_change(api_key_id(), config.api_key));
    changes.push_back(*secret_change(search_api_key_id(), config.search_api_key));
    for (const auto& [url, key] : config.provider_keys) changes.push_back(*secret_change(provider_key_id(url), key));
    for (const auto& stored : store.list("provider_key")) {
        if (!config.provider_keys.contains(stored.item)) changes.push_back({stored, std::nullopt});
    }
    auto pending = store.save(std::move(changes));
    if (!pending) return failed(pending.error());

    AiConfig blank = config;
    blank.api_key.clear();
    blank.search_api_key.clear();
    for (auto& [url, key] : blank.provider_keys) key.clear();
    const std::filesystem::path path = folder / kFileName;
    ::chmod(path.c_str(), 0600);  // an older file may have been readable by others
    if (auto written = write_file_atomically(path, to_file_text(blank), {.new_file_mode = 0600}); !written) {
        pending->undo();
        return failed(written.error().text());
    }
    pending->finish();
    return {};
}

}  // namespace velsor::ai
