#include "shell/window_state.hpp"

#include "util/file_reader.hpp"
#include "util/file_writer.hpp"
#include "util/json_text.hpp"

#include <nlohmann/json.hpp>


namespace velsor::shell {
namespace {
constexpr const char* file_name = "window-state.json";
}

std::optional<WindowState> load_window_state(const std::filesystem::path& dir) {
    if (dir.empty()) return std::nullopt;
    auto text = read_whole_file(dir / file_name);
    if (!text) return std::nullopt;
    auto json = json_text::parse_value(*text).value_or(nullptr);
    if (!json.is_object()) return std::nullopt;
    WindowState s;
    auto integer = [&](const char* key) -> std::optional<int> {
        if (json.contains(key) && json[key].is_number_integer()) return json[key].get<int>();
        return std::nullopt;
    };
    s.width = integer("width").value_or(0);
    s.height = integer("height").value_or(0);
    s.x = integer("x");
    s.y = integer("y");
    // A hand-edited file may hold any type here; only a boolean counts.
    s.maximized = json.contains("maximized") && json["maximized"].is_boolean() && json["maximized"].get<bool>();
    if (s.width <= 0 || s.height <= 0) return std::nullopt;
    return s;
}

void save_window_state(const std::filesystem::path& dir, const WindowState& s) {
    if (dir.empty()) return;
    nlohmann::json json{{"width", s.width}, {"height", s.height}, {"maximized", s.maximized}};
    if (s.x) json["x"] = *s.x;
    if (s.y) json["y"] = *s.y;
    auto text = json.dump(2);
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    // Losing the size of a window is not worth a word at exit; the next start
    // simply opens at the default size.
    [[maybe_unused]] auto written = write_file_atomically(dir / file_name, text, {.new_file_mode = 0600});
}

}  // namespace velsor::shell
