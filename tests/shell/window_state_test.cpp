/*
 * Runs fit_to_screen over a table of wanted geometries and monitor layouts and compares the size,
 * position and minimum size it returns. The rows cover shrinking to the work area, raising to the
 * minimum, moving back inside an edge, and choosing a monitor. Positions are optional, and an
 * unset one stays unset in the result.
 */
#include "shell/window_state.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace velsor::shell;

namespace {

// One row of the table; the rows are filled by position, so the order of these fields matters.
struct Case {
    const char* what;
    WindowState wanted;
    std::vector<ScreenArea> areas;
    size_t primary;
    WindowPlacement placed;
};

}  // namespace

TEST(WindowPlacement, FitsTheWindowToTheScreenItOpensOn) {
    const std::vector<ScreenArea> wide{{0, 0, 1920, 1080}};
    // The second monitor starts at x 1280, where the first ends.
    const std::vector<ScreenArea> two{{0, 0, 1280, 800}, {1280, 0, 1920, 1080}};
    // At x 1800 a 1000 wide window passes the right edge of 1920, so it moves to 1920 - 1000 =
    // 920. Off every monitor it is centred on the primary: 1280 + (1920 - 1000) / 2 = 1740.
    const Case cases[] = {
        {"the default on a large screen", {1100, 720}, wide, 0, {1100, 720, {}, {}, 680, 480}},
        {"the default on a small screen", {1100, 720}, {{0, 0, 1024, 700}}, 0, {1024, 700, {}, {}, 680, 480}},
        {"the default at scale 2 of 1920x1080", {1100, 720}, {{0, 0, 960, 540}}, 0, {960, 540, {}, {}, 680, 480}},
        {"a screen below the minimum", {1100, 720}, {{0, 0, 640, 400}}, 0, {640, 400, {}, {}, 640, 400}},
        {"a panel above the work area", {1000, 650, 0, 0}, {{0, 32, 1024, 668}}, 0, {1000, 650, 0, 32, 680, 480}},
        {"a saved geometry that fits", {1000, 650, 10, 20}, wide, 0, {1000, 650, 10, 20, 680, 480}},
        {"a saved size below the minimum", {500, 300, 10, 20}, wide, 0, {680, 480, 10, 20, 680, 480}},
        {"partly past the right and bottom edges", {1000, 650, 1800, 900}, wide, 0, {1000, 650, 920, 430, 680, 480}},
        {"mostly on the second monitor", {1000, 650, 3000, 100}, two, 0, {1000, 650, 2200, 100, 680, 480}},
        {"larger than the monitor it was on", {1600, 1000, 10, 10}, two, 1, {1280, 800, 0, 0, 680, 480}},
        {"off every monitor: centred on the primary", {1000, 650, 5000, 5000}, two, 1, {1000, 650, 1740, 215, 680, 480}},
        {"half a saved position counts as none", {1000, 650, 5000, {}}, wide, 0, {1000, 650, {}, {}, 680, 480}},
        {"no monitor known", {1100, 720, 5000, 5000}, {}, 0, {1100, 720, 5000, 5000, 680, 480}},
    };
    for (const auto& c : cases) {
        auto placed = fit_to_screen(c.wanted, 680, 480, c.areas, c.primary);
        EXPECT_EQ(placed.width, c.placed.width) << c.what;
        EXPECT_EQ(placed.height, c.placed.height) << c.what;
        EXPECT_EQ(placed.x, c.placed.x) << c.what;
        EXPECT_EQ(placed.y, c.placed.y) << c.what;
        EXPECT_EQ(placed.min_width, c.placed.min_width) << c.what;
        EXPECT_EQ(placed.min_height, c.placed.min_height) << c.what;
    }
}
