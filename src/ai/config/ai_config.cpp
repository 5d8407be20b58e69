/*
 * Converts the assistant's configuration between JSON and AiConfig, and derives the request URL
 * and the list of secrets from it. Text is parsed with repeated keys marked, then goes through the
 * same reader as an already parsed value, which fills a record field by field and stops at the
 * first error. Writing goes through one ordered object, to which the file form may add a key
 * generation. The functions share no mutable state, so they need no order of calls.
 */
#include "ai/config/ai_config.hpp"

#include "util/json_text.hpp"
#include "dispatch/json_values.hpp"

#include <fmt/format.h>

#include <array>

namespace velsor::ai {
namespace {

using Json = nlohmann::json;

// The order is a contract: a position here is the case number in read_field and the index in the
// array form. A new field also needs a case there, an entry in to_json and a new count in the "10
// elements" message.
constexpr std::array<std::string_view, 10> kKeys = {
    "api_url",       "api_key",        "model",           "temperature", "max_tokens",
    "system_prompt", "base_prompt",    "search_api_key",  "search_provider", "provider_keys",
};
// Counts from the front of kKeys, so required fields must stay ahead of the optional ones.
constexpr size_t kRequired = 5;
// Not a field of the record: the file's own note of which stored keys are its.
constexpr const char* kKeyGeneration = "key_generation";

using velsor::invalid_type;
using velsor::read_f64;
using velsor::read_string;

Result<uint32_t> read_u32(const Json& v) {
    return static_cast<uint32_t>(VELSOR_TRY(velsor::read_unsigned(v, UINT32_MAX, "u32")));
}

Result<std::map<std::string, std::string>> read_text_map(const Json& v) {
    if (!v.is_object()) return fail(invalid_type(v, "a map"));
    std::map<std::string, std::string> out;
    for (const auto& [key, value] : v.items()) {
        // Without this skip, a marker left by the parser would be stored as if it were a
        // provider's URL.
        if (json_text::is_repeat_marker(key)) continue;  // a repeated URL keeps its last value
        out[key] = VELSOR_TRY(read_string(value));
    }
    return out;
}

Status read_field(AiConfig& c, size_t index, const Json& v) {
    switch (index) {
    case 0: c.api_url = VELSOR_TRY(read_string(v)); break;
    case 1: c.api_key = VELSOR_TRY(read_string(v)); break;
    case 2: c.model = VELSOR_TRY(read_string(v)); break;
    case 3: c.temperature = VELSOR_TRY(read_f64(v)); break;
    case 4: c.max_tokens = VELSOR_TRY(read_u32(v)); break;
    case 5: c.system_prompt = VELSOR_TRY(read_string(v)); break;
    case 6: c.base_prompt = VELSOR_TRY(read_string(v)); break;
    case 7: c.search_api_key = VELSOR_TRY(read_string(v)); break;
    case 8: c.search_provider = VELSOR_TRY(read_string(v)); break;
    case 9: c.provider_keys = VELSOR_TRY(read_text_map(v)); break;
    }
    return {};
}

}  // namespace

Result<AiConfig> read_ai_config(const Json& value) {
    AiConfig config;
    if (value.is_object()) {
        // Only repeats of known fields are refused; a repeated unknown key is ignored like the key
        // itself.
        for (const auto& repeated : json_text::repeated_keys(value)) {
            if (std::ranges::find(kKeys, repeated) != kKeys.end()) {
                return fail(fmt::format("duplicate field `{}`", repeated));
            }
        }
        // Present fields are read before absent ones are looked for, so a value that read_field
        // refuses is reported ahead of a missing field.
        for (size_t i = 0; i < kKeys.size(); ++i) {
            auto it = value.find(kKeys[i]);
            if (it == value.end()) continue;
            VELSOR_TRY(read_field(config, i, *it));
        }
        for (size_t i = 0; i < kRequired; ++i) {
            if (!value.contains(kKeys[i])) return fail(fmt::format("missing field `{}`", kKeys[i]));
        }
        return config;
    }
    if (value.is_array()) {
        // Values are read before the length is judged: three good values end in "invalid length
        // 3", while twelve have the first ten read and then fail as too many.
        for (size_t i = 0; i < value.size() && i < kKeys.size(); ++i) VELSOR_TRY(read_field(config, i, value[i]));
        if (value.size() < kRequired) {
            return fail(fmt::format("invalid length {}, expected struct AiConfig with 10 elements", value.size()));
        }
        if (value.size() > kKeys.size()) {
            return fail(fmt::format("invalid length {}, expected fewer elements in array", value.size()));
        }
        return config;
    }
    return fail(invalid_type(value, "struct AiConfig"));
}

Result<AiConfig> read_ai_config_text(std::string_view text) {
    // A plain parse would keep one value for a repeated key, leaving read_ai_config no duplicate
    // to find.
    auto value = VELSOR_TRY(json_text::parse_marking_repeats(text));
    return read_ai_config(value);
}

nlohmann::ordered_json to_json(const AiConfig& c) {
    nlohmann::ordered_json keys = nlohmann::ordered_json::object();
    for (const auto& [url, key] : c.provider_keys) keys[url] = key;
    return nlohmann::ordered_json{
        {"api_url", c.api_url},
        {"api_key", c.api_key},
        {"model", c.model},
        {"temperature", c.temperature},
        {"max_tokens", c.max_tokens},
        {"system_prompt", c.system_prompt},
        {"base_prompt", c.base_prompt},
        {"search_api_key", c.search_api_key},
        {"search_provider", c.search_provider},
        {"provider_keys", keys},
    };
}

std::string to_file_text(const AiConfig& config, uint64_t key_generation) {
    nlohmann::ordered_json value = to_json(config);
    // Generation 0 is left out, and key_generation_of reads the absence back as 0. The reader of
    // the record skips this key as unknown.
    if (key_generation != 0) value[kKeyGeneration] = key_generation;
    return value.dump(2);
}

uint64_t key_generation_of(const Json& file_value) {
    if (!file_value.is_object()) return 0;
    auto it = file_value.find(kKeyGeneration);
    // A negative number, a fraction or a string counts as no generation: 7 gives 7, but "7" and -1
    // give 0.
    return it != file_value.end() && it->is_number_unsigned() ? it->get<uint64_t>() : 0;
}

std::vector<std::string> configured_keys(const AiConfig& config) {
    // Blank keys are included and repeats are kept, so a caller must expect empty strings.
    std::vector<std::string> keys = {config.api_key, config.search_api_key};
    for (const auto& [url, key] : config.provider_keys) keys.push_back(key);
    return keys;
}

std::string chat_completions_url(const AiConfig& config) {
    // Trims a view, leaving the record untouched: "host/v1//" becomes "host/v1/chat/completions".
    std::string_view base = config.api_url;
    while (base.ends_with('/')) base.remove_suffix(1);
    return fmt::format("{}/chat/completions", base);
}

}  // namespace velsor::ai
