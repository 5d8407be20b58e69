#pragma once
// Reading the model's arguments leniently: a value that is absent or of
// another JSON type counts as absent.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velsor::ai::tools {

std::optional<std::string> string_arg(const nlohmann::json& args, std::string_view key);

inline std::string string_arg_or(const nlohmann::json& args, std::string_view key, std::string fallback) {
    auto value = string_arg(args, key);
    return value ? std::move(*value) : std::move(fallback);
}

// A whole number without sign, fraction or exponent (2.0 and -1 do not count).
std::optional<uint64_t> whole_number_arg(const nlohmann::json& args, std::string_view key);

}  // namespace velsor::ai::tools
