#pragma once
// The window's size, position and maximised state, kept between runs.

#include <filesystem>
#include <optional>
#include <span>

namespace velsor::shell {

struct WindowState {
    int width = 0, height = 0;
    std::optional<int> x, y;
    bool maximized = false;
};

std::optional<WindowState> load_window_state(const std::filesystem::path& dir);
void save_window_state(const std::filesystem::path& dir, const WindowState& state);

/** A monitor's work area: the part that panels and docks leave free, in the window's own (scaled) pixels. */
struct ScreenArea {
    int x = 0, y = 0, width = 0, height = 0;
};

/** Where the window opens and how small it may be made. */
struct WindowPlacement {
    int width = 0, height = 0;
    /** None: the system places the window. */
    std::optional<int> x, y;
    int min_width = 0, min_height = 0;
};

/**
 * The wanted geometry (the default size, or the saved size and position)
 * fitted to the screen: the size, and the minimum with it, no larger than the
 * work area of the monitor the window opens on; a saved position moved so the
 * window lies wholly on the monitor it mostly overlaps, or centred on the
 * primary monitor when it overlaps none. With no monitor known the wanted
 * geometry stands.
 */
WindowPlacement fit_to_screen(const WindowState& wanted, int min_width, int min_height, std::span<const ScreenArea> areas,
                              size_t primary);

}  // namespace velsor::shell
