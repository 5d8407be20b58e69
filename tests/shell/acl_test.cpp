/*
 * Checks the table of plugin operations the shell may run for a window. Each row asks a freshly
 * built table about one operation and one call origin and compares the yes or no with the expected
 * value. The size test pins the number of grants, so adding or dropping one has to be matched
 * here. The last check fixes the wording of a refusal.
 */
#include "app_config/capability.hpp"

#include <gtest/gtest.h>

using namespace velsor::app_config;

TEST(Capability, GrantsExactlyTheNinetyNineOperations) { EXPECT_EQ(CapabilityTable::build().size(), 99u); }

TEST(Capability, ChecksOperationWindowAndOrigin) {
    auto table = CapabilityTable::build();
    const CallOrigin main{"main", true};
    struct Case { const char* op; CallOrigin origin; bool allowed; };
    // Matching is exact: a capital letter or a trailing space in the operation is enough to refuse
    // it, and "Main" is not "main". The last three rows repeat a granted operation, so only the
    // origin can be what refuses them.
    const Case cases[] = {
        {"plugin:dialog|open", main, true},
        {"plugin:dialog|confirm", main, true},
        {"plugin:path|resolve_directory", main, true},
        {"plugin:updater|check", main, true},
        {"plugin:process|restart", main, true},
        {"plugin:window|toggle_maximize", main, true},
        {"plugin:window|is_maximized", main, true},
        {"plugin:window|set_title", main, false},
        {"plugin:window|close", main, false},
        {"plugin:window|start_dragging", main, false},
        {"plugin:window|maximize", main, false},
        {"plugin:window-state|save_window_state", main, false},
        {"plugin:window-state|restore_state", main, false},
        {"plugin:app|app_hide", main, false},
        {"plugin:app|default_window_icon", main, false},
        {"plugin:Dialog|open", main, false},
        {"plugin:dialog|Open", main, false},
        {"plugin:dialog|open ", main, false},
        {"read_file", main, false},  // the program's own commands are not in this table at all
        {"plugin:dialog|open", CallOrigin{"other", true}, false},
        {"plugin:dialog|open", CallOrigin{"Main", true}, false},
        {"plugin:dialog|open", CallOrigin{"main", false}, false},
    };
    // EXPECT rather than ASSERT lets the loop go on, so one run shows every row that differs.
    for (const auto& c : cases) EXPECT_EQ(table.allows(c.op, c.origin), c.allowed) << c.op << " from " << c.origin.window_label;
    EXPECT_EQ(acl_refusal("plugin:window|set_title"), "Command plugin:window|set_title not allowed by ACL");
}
