#include "ai/config/config_file.hpp"

#include "util/file_reader.hpp"
#include "util/file_writer.hpp"
#include "util/json_text.hpp"
#include "util/set_aside.hpp"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <limits>
#include <set>

#include <sys/stat.h>

namespace velsor::ai {
namespace {

constexpr const char* kFileName = "ai-config.json";
constexpr std::array<std::string_view, 3> kKeyKinds = {"api_key", "search_api_key", "provider_key"};

// An entry's item in a generation: "#7" for a single value, "#7 {url}" for a
// provider's key; generation 0 keeps the plain names ("", the URL).
std::string item_in(uint64_t generation, std::string_view rest) {
    if (generation == 0) return std::string(rest);
    return rest.empty() ? fmt::format("#{}", generation) : fmt::format("#{} {}", generation, rest);
}

uint64_t generation_of(const secrets::SecretId& id) {
    std::string_view item = id.item;
    if (!item.starts_with('#')) return 0;
    uint64_t generation = 0;
    auto [end, ec] = std::from_chars(item.data() + 1, item.data() + item.size(), generation);
    if (ec != std::errc() || (end != item.data() + item.size() && *end != ' ')) return 0;
    return generation;
}

// The entries a record of `generation` is filled from.
std::set<secrets::SecretId> ids_of(const AiConfig& config, uint64_t generation) {
    std::set<secrets::SecretId> ids = {api_key_id(generation), search_api_key_id(generation)};
    for (const auto& [url, key] : config.provider_keys) ids.insert(provider_key_id(generation, url));
    return ids;
}

std::vector<secrets::SecretId> stored_key_ids(secrets::SecretStore& store) {
    std::vector<secrets::SecretId> ids;
    for (std::string_view kind : kKeyKinds) {
        for (auto& id : store.list(kind)) ids.push_back(std::move(id));
    }
    return ids;
}

// Forgets every key of a generation before `current` (the names before
// generations too), and those of `current` that the file does not name.
// Later generations stay: another run of the program may be saving them. A
// failure leaves them for the next load or save.
void forget_older_keys(secrets::SecretStore& store, const AiConfig& config, uint64_t current) {
    const auto named = ids_of(config, current);
    std::vector<secrets::Change> removals;
    for (auto& id : stored_key_ids(store)) {
        const uint64_t generation = generation_of(id);
        if (generation < current || (generation == current && !named.contains(id))) {
            removals.push_back({std::move(id), std::nullopt});
        }
    }
    if (removals.empty()) return;
    if (auto pending = store.save(std::move(removals))) pending->finish();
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

secrets::SecretId api_key_id(uint64_t generation) { return {"api_key", item_in(generation, "")}; }
secrets::SecretId search_api_key_id(uint64_t generation) { return {"search_api_key", item_in(generation, "")}; }
secrets::SecretId provider_key_id(uint64_t generation, const std::string& base_url) {
    return {"provider_key", item_in(generation, base_url)};
}

std::optional<AiConfig> load_config_file(const std::filesystem::path& folder, secrets::SecretStore& store) {
    const std::filesystem::path path = folder / kFileName;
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
    if (generation != 0) forget_older_keys(store, config, generation);
    return config;
}

Status save_config_file(const std::filesystem::path& folder, const AiConfig& config, secrets::SecretStore& store) {
    auto failed = [](const std::string& cause) { return fail(fmt::format("Failed to save config: {}", cause)); };
    const std::filesystem::path path = folder / kFileName;

    // Past every generation the file or the store knows, so that no entry of
    // an earlier save, finished or cut short, is taken for one of this save.
    uint64_t generation = file_generation(path);
    for (const auto& id : stored_key_ids(store)) generation = std::max(generation, generation_of(id));
    // Only a hand-edited file gets here; 0 would be taken for the names before generations.
    if (generation == std::numeric_limits<uint64_t>::max()) return failed("the key generation is at its limit");
    ++generation;

    std::vector<secrets::Change> changes;
    auto store_value = [&](secrets::SecretId id, const std::string& value) {
        if (!value.empty()) changes.push_back({std::move(id), value});
    };
    store_value(api_key_id(generation), config.api_key);
    store_value(search_api_key_id(generation), config.search_api_key);
    for (const auto& [url, key] : config.provider_keys) store_value(provider_key_id(generation, url), key);
    auto pending = store.save(std::move(changes));
    if (!pending) return failed(pending.error());

    AiConfig blank = config;
    blank.api_key.clear();
    blank.search_api_key.clear();
    for (auto& [url, key] : blank.provider_keys) key.clear();
    ::chmod(path.c_str(), 0600);  // an older file may have been readable by others
    if (auto written = write_file_atomically(path, to_file_text(blank, generation), {.new_file_mode = 0600}); !written) {
        pending->undo();
        return failed(written.error().text());
    }
    pending->finish();
    forget_older_keys(store, config, generation);
    return {};
}

}  // namespace velsor::ai
