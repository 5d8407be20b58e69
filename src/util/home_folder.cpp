/*
 * Reads folders from environment variables, each step adding a test: valid UTF-8, then not empty,
 * then USERPROFILE before HOME.
 */
#include "util/home_folder.hpp"

#include "util/utf8.hpp"

#include <cstdlib>

namespace velsor {

std::optional<std::string> utf8_env(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !utf8::is_valid(value)) return std::nullopt;
    // Copied, since a later setenv() may change the string that getenv() points to.
    return std::string(value);
}

std::optional<std::filesystem::path> env_folder(const char* name) {
    auto value = utf8_env(name);
    if (!value || value->empty()) return std::nullopt;
    return std::filesystem::path(std::move(*value));
}

std::optional<std::filesystem::path> home_folder() {
    if (auto profile = env_folder("USERPROFILE")) return profile;
    return env_folder("HOME");
}

}  // namespace velsor
