/*
 * Refuses unsuitable names for a session's extra environment variables and builds a label that
 * shows the keys without their values.
 */
#include "terminal/env_rules.hpp"

#include "util/text_case.hpp"

#include <fmt/format.h>

namespace velsor::terminal {

Status check_env_var_name(const std::string& key) {
    // Upper-casing serves only the comparison, so "ld_preload" is refused too, while the message
    // quotes the name as given.
    std::string upper = unicode_upper(key);
    for (const char* blocked : kBlockedEnvVars)
        if (upper == blocked) return fail(fmt::format("Environment variable '{}' is not allowed", key));
    if (!letters_numbers_or(key, "_")) return fail("Invalid environment variable name");
    return {};
}

std::optional<std::string> session_provider_label(const std::optional<std::vector<EnvVar>>& env_vars) {
    if (!env_vars || env_vars->empty()) return std::nullopt;
    std::string label;
    for (const auto& var : *env_vars) {
        if (!label.empty()) label += ", ";
        label += var.key + "=\u2026";
    }
    return label;
}

}  // namespace velsor::terminal
