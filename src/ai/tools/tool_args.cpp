/*
 * Looks up one key in a JSON object and gives its value only when the type fits, otherwise
 * nothing.
 */
#include "ai/tools/tool_args.hpp"

namespace velsor::ai::tools {
namespace {

// The pointer leads into `args`, so it is valid only while that object stays alive and unchanged.
const nlohmann::json* member(const nlohmann::json& args, std::string_view key) {
    if (!args.is_object()) return nullptr;
    auto it = args.find(key);
    return it == args.end() ? nullptr : &*it;
}

}  // namespace

std::optional<std::string> string_arg(const nlohmann::json& args, std::string_view key) {
    const auto* value = member(args, key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

std::optional<uint64_t> whole_number_arg(const nlohmann::json& args, std::string_view key) {
    const auto* value = member(args, key);
    if (!value || !value->is_number_integer()) return std::nullopt;
    // Unsigned values are read first, since one above INT64_MAX would not fit the signed read.
    if (value->is_number_unsigned()) return value->get<uint64_t>();
    const int64_t signed_value = value->get<int64_t>();
    if (signed_value < 0) return std::nullopt;
    return static_cast<uint64_t>(signed_value);
}

}  // namespace velsor::ai::tools
