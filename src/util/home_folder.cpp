#include "util/home_folder.hpp"

#include "util/utf8.hpp"

#include <cstdlib>

namespace velsor {

std::optional<std::string> utf8_env(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !utf8::is_valid(value)) return std::nullopt;
    return std::string(value);
}

std::optional<std::filesystem::path> home_folder() {
    for (const char* name : {"USERPROFILE", "HOME"})
        if (auto value = utf8_env(name); value && !value->empty()) return std::filesystem::path(*value);
    return std::nullopt;
}

}  // namespace velsor
