#pragma once
// The assistant's configuration record, as the page sends it with every
// request and as the configuration file stores it.

#include "util/result.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace velsor::ai {

struct AiConfig {
    std::string api_url;
    std::string api_key;  // secret
    std::string model;
    double temperature = 0;
    uint32_t max_tokens = 0;
    std::string system_prompt;
    std::string base_prompt;
    std::string search_api_key;  // secret
    std::string search_provider;
    std::map<std::string, std::string> provider_keys;  // base URL -> key (secret)

    bool operator==(const AiConfig&) const = default;
};

// One reader for the `config` argument and the file: an object (unknown keys
// skipped, the first five required) or an array of five to ten values in
// declared order. Errors read like "missing field `api_url`".
Result<AiConfig> read_ai_config(const nlohmann::json& value);

// The same from text, which must hold nothing but the value (see
// json_text::parse_marking_repeats) and may not give a field twice.
Result<AiConfig> read_ai_config_text(std::string_view text);

// The record with its keys in declared order; dump() gives the compact reply.
nlohmann::ordered_json to_json(const AiConfig& config);

// The file's text: two-space indentation, no final line feed. A generation of
// stored keys (config_file.hpp) other than 0 follows the record as "key_generation".
std::string to_file_text(const AiConfig& config, uint64_t key_generation = 0);
// The generation a file's value names; 0 for a file written before there were any.
uint64_t key_generation_of(const nlohmann::json& file_value);

// The record's secrets: api_key, search_api_key and every provider key.
std::vector<std::string> configured_keys(const AiConfig& config);

// `api_url` without its trailing "/"s, followed by "/chat/completions".
std::string chat_completions_url(const AiConfig& config);

}  // namespace velsor::ai
