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

std::string save_failure(const std::string& cause) { return fmt::format("Failed to save config: {}", cause); }

// The fields of `unreadable` that hold something.
nlohmann::json without_nulls(const nlohmann::json& unreadable) {
    nlohmann::json kept = nlohmann::json::object();
    for (const auto& [field, why] : unreadable.items()) {
        if (why.is_string()) kept[field] = why;
        if (auto inner = why.is_object() ? without_nulls(why) : nlohmann::json(); !inner.empty()) kept[field] = inner;
    }
    return kept;
}

// A save of `next` while keys of the stored record could not be read: one
// it would leave blank (as the load handed it out) would be lost by the save
// (the new file names a new generation of keys), so the save is refused,
// saying why; one entered anew, or a service's key the user removed, is the
// user's change. A keyring that does not answer cannot say either whether it
// holds a key at all: such a key counts as one it may hold.
Status refuse_losing_keys(const nlohmann::json& unreadable, const AiConfig& next) {
    auto refused = [](const std::string& what, const nlohmann::json& why) {
        return fail(save_failure(fmt::format(
            "{} could not be read from the secret store ({}), and a save now could lose it. Unlock the keyring (or "
            "let it start) and save again, or enter the key anew",
            what, why.get<std::string>())));
    };
    if (unreadable.contains("api_key") && next.api_key.empty()) return refused("The API key", unreadable["api_key"]);
    if (unreadable.contains("search_api_key") && next.search_api_key.empty())
        return refused("The search API key", unreadable["search_api_key"]);
    if (unreadable.contains("provider_keys")) {
        for (const auto& [url, why] : unreadable["provider_keys"].items()) {
            auto kept = next.provider_keys.find(url);
            if (kept != next.provider_keys.end() && kept->second.empty()) return refused("The key for " + url, why);
        }
    }
    return {};
}

// The record of the file at `path`, read while `record_lock` (if it could be taken) holds its lock.
std::optional<AiConfig> load_locked(const std::filesystem::path& path, secrets::SecretStore& store,
                                    secrets::PairedRecord* record_lock, nlohmann::json& unreadable) {
    unreadable = nlohmann::json::object();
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
    // A key the store holds and cannot give back stays blank and is named
    // with why; it is no key that was never stored.
    auto fill = [&](const secrets::SecretId& id, std::string& key, nlohmann::json& why) {
        auto found = store.lookup(id);
        if (!found) why = found.error();
        else if (*found) key = std::move(**found);
    };
    fill(api_key_id(generation), config.api_key, unreadable["api_key"]);
    fill(search_api_key_id(generation), config.search_api_key, unreadable["search_api_key"]);
    for (auto& [url, key] : config.provider_keys) fill(provider_key_id(generation, url), key, unreadable["provider_keys"][url]);
    unreadable = without_nulls(unreadable);
    // A file of the names before generations keeps them until its next save.
    if (generation != 0 && record_lock) record_lock->forget_all_but(ids_of(config, generation));
    return config;
}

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

std::optional<AiConfig> load_config_file(const std::filesystem::path& folder, secrets::SecretStore& store,
                                         nlohmann::json* unreadable_keys) {
    const std::filesystem::path path = folder / kFileName;
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return std::nullopt;
    // Under the record's lock: a save of another copy of the program is never
    // read half-way, and the leftovers forgotten below are no save's in progress.
    auto record_lock = open_record(path, store);
    nlohmann::json unreadable;
    auto config = load_locked(path, store, record_lock ? &*record_lock : nullptr, unreadable);
    if (unreadable_keys) *unreadable_keys = std::move(unreadable);
    return config;
}

Status save_config_file(const std::filesystem::path& folder, const AiConfig& config, secrets::SecretStore& store) {
    const std::filesystem::path path = folder / kFileName;
    auto record = open_record(path, store);
    if (!record) return fail(save_failure(record.error()));
    // Only to learn which stored keys cannot be read: nothing is forgotten or set aside here.
    nlohmann::json unreadable;
    if (auto text = read_whole_file(path); text && read_file_record(*text)) (void)load_locked(path, store, nullptr, unreadable);
    VELSOR_TRY(refuse_losing_keys(unreadable, config));
    return save_locked(path, config, *record);
}

Result<AiConfig> change_config_file(const std::filesystem::path& folder, const nlohmann::json& changes,
                                    secrets::SecretStore& store) {
    if (!changes.is_object()) return fail(save_failure("the changes must be an object"));
    const std::filesystem::path path = folder / kFileName;
    auto record = open_record(path, store);
    if (!record) return fail(save_failure(record.error()));
    nlohmann::json unreadable;
    nlohmann::json value = to_json(load_locked(path, store, &*record, unreadable).value_or(AiConfig{}));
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
    VELSOR_TRY(refuse_losing_keys(unreadable, *config));
    VELSOR_TRY(save_locked(path, *config, *record));
    return *config;
}

}  // namespace velsor::ai
