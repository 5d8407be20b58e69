#pragma once
// The window's size, position and maximised state, kept between runs.

#include <filesystem>
#include <optional>

namespace velsor::shell {

struct WindowState {
    int width = 0, height = 0;
    std::optional<int> x, y;
    bool maximized = false;
};

std::optional<WindowState> load_window_state(const std::filesystem::path& dir);
void save_window_state(const std::filesystem::path& dir, const WindowState& state);

}  // namespace velsor::shell
