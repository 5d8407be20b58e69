#include "ai/config/config_file.hpp"

#include "secrets/paired_record.hpp"
#include "util/file_reader.hpp"
#include "util/file_writer.hpp"
#include "util/json_text.hpp"
#include "util/set_aside.hpp"

#include <fmt/format.h>

#include <set>

#include <sys/stat.h>

namespace velsor::ai {
namespace {

constexpr const char* kFileName = "ai-config.json";

Result<secrets::PairedRecord> open_record(const std::filesystem::path& path, secrets::SecretStore& store) {
    return secrets::PairedRecord::open(store, path, {"api_key", "search_api_key", "provider_key"});
}

// The entries a record of `generation` is filled from.
std::set<secrets::SecretId> ids_of(const AiConfig& config, uint64_t generation) {
    std::set<secrets::SecretId> ids = {api_key_id(generation), search_api_key_id(generation)};
    for (const auto& [url, key] : config.provider_keys) ids.insert(provider_key_id(generation, url));
    return ids;
}

struct FileRecord {
    AiConfig config;
    uint64_t key_generation = 0;
};

Result<FileRecord> read_file_record(std::string_view text) {
    auto value = VELSOR_TRY(json_text::parse_marking_repeats(text));
    auto config = VELSOR_TRY(read_ai_config(value));
    return FileRecord{std::move(config), key_generation_of(value)};
}

// The generation the file in `path` names, when it can be read.
uint64_t file_generation(const std::filesystem::path& path) {
    auto text = read_whole_file(path);
    if (!text) return 0;
    auto record = read_file_record(*text);
    return record ? record->key_generation : 0;
}

}  // namespace

secrets::SecretId api_key_id(uint64_t generation) { return secrets::in_generation({"api_key", ""}, generation); }
secrets::SecretId search_api_key_id(uint64_t generation) {
    return secrets::in_generation({"search_api_key", ""}, generation);
}
secrets::SecretId provider_key_id(uint64_t generation, const std::string& base_url) {
    return secrets::in_generation({"provider_key", base_url}, generation);
}

namespace {

// The record of the file at `path`, read while `record_lock` (if it could be taken) holds its lock.
std::optional<AiConfig> load_locked(const std::filesystem::path& path, secrets::SecretStore& store,
                                    secrets::PairedRecord* record_lock) {
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return std::nullopt;
    auto text = read_whole_file(path);
    if (!text) return std::nullopt;
    auto record = read_file_record(*text);
    if (!record) {
        // The dialog would save its defaults over it; the user's prompts and
        // providers in it are kept for them to restore.
        (void)set_aside_unreadable(path, record.error(), "ai");
        return std::nullopt;
    }
    AiConfig& config = record->config;
    const uint64_t generation = record->key_generation;
    if (auto key = store.find(api_key_id(generation))) config.api_key = *key;
    if (auto key = store.find(search_api_key_id(generation))) config.search_api_key = *key;
    for (auto& [url, key] : config.provider_keys) {
        if (auto stored = store.find(provider_key_id(generation, url))) key = *stored;
    }
    // A file of the names before generations keeps them until its next save.
    if (generation != 0 && record_lock) record_lock->forget_all_but(ids_of(config, generation));
    return config;
}

std::string save_failure(const std::string& cause) { return fmt::format("Failed to save config: {}", cause); }

Status save_locked(const std::filesystem::path& path, const AiConfig& config, secrets::PairedRecord& record) {
    auto generation = record.begin_save(file_generation(path));
    if (!generation) return fail(save_failure(generation.error()));
    auto store_value = [&](const secrets::SecretId& base, const std::string& value) {
        if (!value.empty()) record.store(base, value);
    };
    store_value(api_key_id(0), config.api_key);
    store_value(search_api_key_id(0), config.search_api_key);
    for (const auto& [url, key] : config.provider_keys) store_value(provider_key_id(0, url), key);

    AiConfig blank = config;
    blank.api_key.clear();
    blank.search_api_key.clear();
    for (auto& [url, key] : blank.provider_keys) key.clear();
    // An older file may have been readable by others.
    auto saved = record.commit([&] {
        return write_file_atomically(path, to_file_text(blank, *generation), {.new_file_mode = 0600, .private_file = true});
    });
    if (!saved) return fail(save_failure(saved.error()));
    return {};
}

}  // namespace

std::optional<AiConfig> load_config_file(const std::filesystem::path& folder, secrets::SecretStore& store) {
    const std::filesystem::path path = folder / kFileName;
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return std::nullopt;
    // Under the record's lock: a save of another copy of the program is never
    // read half-way, and the leftovers forgotten below are no save's in progress.
    auto record_lock = open_record(path, store);
    return load_locked(path, store, record_lock ? &*record_lock : nullptr);
}

Status save_config_file(const std::filesystem::path& folder, const AiConfig& config, secrets::SecretStore& store) {
    const std::filesystem::path path = folder / kFileName;
    auto record = open_record(path, store);
    if (!record) return fail(save_failure(record.error()));
    return save_locked(path, config, *record);
}

Result<AiConfig> change_config_file(const std::filesystem::path& folder, const nlohmann::json& changes,
                                    secrets::SecretStore& store) {
    if (!changes.is_object()) return fail(save_failure("the changes must be an object"));
    const std::filesystem::path path = folder / kFileName;
    auto record = open_record(path, store);
    if (!record) return fail(save_failure(record.error()));
    nlohmann::json value = to_json(load_locked(path, store, &*record).value_or(AiConfig{}));
    for (const auto& [field, changed] : changes.items()) {
        if (field != "provider_keys") {
            value[field] = changed;
            continue;
        }
        // One service's key changes; the keys of the others stay as stored.
        if (!changed.is_object()) return fail(save_failure("provider_keys must be an object"));
        for (const auto& [url, key] : changed.items()) {
            if (key.is_null()) value["provider_keys"].erase(url);
            else value["provider_keys"][url] = key;
        }
    }
    auto config = read_ai_config(value);
    if (!config) return fail(save_failure(config.error()));
    VELSOR_TRY(save_locked(path, *config, *record));
    return *config;
}

}  // namespace velsor::ai
