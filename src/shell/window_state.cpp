/*
 * Keeps the window's geometry in a small JSON file and fits a wanted geometry to the monitors
 * present. Loading checks only types and a positive size; whether the position still makes sense
 * is left to fit_to_screen. Saving is best effort and reports nothing.
 */
#include "shell/window_state.hpp"

#include "util/file_reader.hpp"
#include "util/file_writer.hpp"
#include "util/json_text.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace velsor::shell {
namespace {
constexpr const char* file_name = "window-state.json";
}

std::optional<WindowState> load_window_state(const std::filesystem::path& dir) {
    if (dir.empty()) return std::nullopt;
    auto text = read_whole_file(dir / file_name);
    if (!text) return std::nullopt;
    // Text that does not parse becomes null, which is no object, so the next test refuses both
    // cases.
    auto json = json_text::parse_value(*text).value_or(nullptr);
    if (!json.is_object()) return std::nullopt;
    WindowState s;
    // A string or a fraction such as 800.5 counts as absent.
    auto integer = [&](const char* key) -> std::optional<int> {
        if (json.contains(key) && json[key].is_number_integer()) return json[key].get<int>();
        return std::nullopt;
    };
    // A missing size becomes 0 and is refused below, whereas a missing coordinate is allowed and
    // stays empty.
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
    // An unset coordinate is left out, so loading finds it absent again.
    if (s.x) json["x"] = *s.x;
    if (s.y) json["y"] = *s.y;
    auto text = json.dump(2);
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    // Losing the size of a window is not worth a word at exit; the next start
    // simply opens at the default size.
    [[maybe_unused]] auto written = write_file_atomically(dir / file_name, text, {.new_file_mode = 0600});
}

namespace {

// The shared area in square pixels. Both extents must be positive, because two negative ones would
// multiply to a positive area for a window lying off a corner.
long long overlap(const ScreenArea& area, int x, int y, int width, int height) {
    long long across = std::min(area.x + area.width, x + width) - std::max(area.x, x);
    long long down = std::min(area.y + area.height, y + height) - std::max(area.y, y);
    return across > 0 && down > 0 ? across * down : 0;
}

}  // namespace

WindowPlacement fit_to_screen(const WindowState& wanted, int min_width, int min_height, std::span<const ScreenArea> areas,
                              size_t primary) {
    WindowPlacement placed{std::max(wanted.width, min_width), std::max(wanted.height, min_height), wanted.x, wanted.y,
                           min_width, min_height};
    // Half a position is none: both coordinates are dropped together, so later code tests only x.
    if (!wanted.x || !wanted.y) placed.x = placed.y = std::nullopt;
    if (areas.empty()) return placed;
    // An index out of range falls back to the first monitor.
    if (primary >= areas.size()) primary = 0;

    const ScreenArea* area = &areas[primary];
    bool centre = false;
    if (placed.x) {
        long long best = 0;
        for (const auto& candidate : areas) {
            long long shared = overlap(candidate, *placed.x, *placed.y, placed.width, placed.height);
            // Strictly greater, so on a tie the earlier monitor wins, and with no overlap the
            // primary stays chosen.
            if (shared > best) {
                best = shared;
                area = &candidate;
            }
        }
        // A monitor that was unplugged, or a resolution that shrank: the
        // window would open where nobody can see it.
        centre = best == 0;
    }
    // A screen smaller than the minimum still shows the whole window.
    placed.min_width = std::clamp(min_width, 0, std::max(area->width, 1));
    placed.min_height = std::clamp(min_height, 0, std::max(area->height, 1));
    // The minimum is already cut to the screen: a minimum of 900 and a width of 1200 on an
    // 800-pixel screen both become 800. The inner max keeps the upper bound from falling below the
    // lower, which std::clamp requires.
    placed.width = std::clamp(placed.width, placed.min_width, std::max(area->width, placed.min_width));
    placed.height = std::clamp(placed.height, placed.min_height, std::max(area->height, placed.min_height));
    if (centre) {
        placed.x = area->x + (area->width - placed.width) / 2;
        placed.y = area->y + (area->height - placed.height) / 2;
    } else if (placed.x) {
        // The size must be settled first, or the upper bound could fall below the lower. A window
        // 800 wide at x 1800 on a 1920-pixel monitor starting at 0 moves to 1120.
        placed.x = std::clamp(*placed.x, area->x, area->x + area->width - placed.width);
        placed.y = std::clamp(*placed.y, area->y, area->y + area->height - placed.height);
    }
    return placed;
}

}  // namespace velsor::shell
