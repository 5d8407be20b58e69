/*
 * Keeps one JSON value on disk, read and written whole with no cache in between. Loading hides
 * every failure it detects behind an empty object, whereas saving hands its error to the caller.
 */
#include "lib/settings.hpp"

#include "lib/data_dir.hpp"
#include "util/file_writer.hpp"
#include "util/utf8.hpp"

#include <fmt/format.h>

#include <fstream>
#include <sstream>

namespace velsor {

std::filesystem::path settings_file_path() { return product_dir() / "settings.json"; }

nlohmann::json load_settings() {
    std::ifstream in(settings_file_path(), std::ios::binary);
    if (!in) return nlohmann::json::object();
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) return nlohmann::json::object();
    std::string text = std::move(buffer).str();
    if (!utf8::is_valid(text)) return nlohmann::json::object();
    // With exceptions off, malformed text yields a discarded value, tested next. Well-formed JSON
    // of another kind, such as [] or 3, is returned as it is, so callers cannot count on an
    // object.
    auto value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return nlohmann::json::object();
    return value;
}

// Ill-formed UTF-8 inside a string is written as U+FFFD; the default handler would throw instead.
std::string settings_text(const nlohmann::json& settings) {
    // nlohmann::json keeps objects in std::map order, which is byte order for
    // UTF-8 keys, at every level.
    return settings.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

Status save_settings(const nlohmann::json& settings) {
    auto written = write_file_atomically(settings_file_path(), settings_text(settings));
    if (!written) return fail(fmt::format("Failed to save settings: {}", written.error().text()));
    return {};
}

}  // namespace velsor
