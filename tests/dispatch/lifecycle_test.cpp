/*
 * Checks how setup, ready and exit steps run around the command table, and how the state registry
 * stores shared objects. In the lifecycle test, steps append a word to one shared vector, so its
 * final content proves both which steps ran and in what order. Commands answer until the exit
 * event and are refused after it.
 */
#include "support/call_helpers.hpp"
#include "support/fake_shell.hpp"
#include "support/program_register.hpp"
#include "app/shell_module.hpp"
#include "dispatch/lifecycle.hpp"

#include <gtest/gtest.h>

using namespace velsor;
using nlohmann::json;

TEST(Lifecycle, SetupStopsAtTheFirstFailureAndExitStopsTheCommandLanes) {
    test::FakeShell fake;
    StateRegistry states;
    CommandTable table{states, [&] { return &fake; }};
    test::declare_program_register(table);
    table.bind("get_debug_logs", [](CommandContext&, const Arguments&) -> Result<std::string> { return "[]"; });
    Lifecycle life{table};
    std::vector<std::string> seen;
    life.add_setup_step([&](shell::Shell&) -> Status {
        seen.push_back("menu");
        return fail("no menu bar");
    });
    life.add_setup_step([&](shell::Shell&) -> Status {
        // Must not be reached: the step before it fails, so "cache" is missing from the expected
        // sequence.
        seen.push_back("cache");
        return {};
    });
    life.add_ready_step([&](shell::Shell&) { seen.push_back("ready"); });
    life.add_exit_step([&](shell::Shell&) { seen.push_back("terminals"); });
    life.add_exit_step([&](shell::Shell&) { seen.push_back("servers"); });

    auto setup = life.run_setup(fake);
    ASSERT_FALSE(setup);
    EXPECT_EQ(setup.error(), "no menu bar");
    // The test sends the event by hand after the failed setup, and the ready step still runs.
    life.on_run_event(fake, shell::RunEvent::Ready);
    EXPECT_EQ(test::call(table, "get_debug_logs", json::object()).result.value_or(""), "[]");
    life.on_run_event(fake, shell::RunEvent::ExitRequested);
    EXPECT_EQ(seen, (std::vector<std::string>{"menu", "ready", "terminals", "servers"}));
    EXPECT_EQ(test::call(table, "get_debug_logs", json::object()).result.error(), kExitingText);
}

TEST(ManagedStates, OneOfEachTypeInRegistrationOrder) {
    StateRegistry states;
    states.add(std::make_shared<InitialFile>(std::string("/a.md")));
    states.add(std::make_shared<int>(5));
    // A second int is refused, not swapped in, so the lookup below still finds 5.
    EXPECT_THROW(states.add(std::make_shared<int>(6)), std::logic_error);
    EXPECT_EQ(states.get<int>(), 5);
    EXPECT_EQ(states.find<double>(), nullptr);
    ASSERT_EQ(states.order().size(), 2u);
    EXPECT_EQ(states.order()[0], std::type_index(typeid(InitialFile)));
    EXPECT_EQ(states.get<InitialFile>().take(), "/a.md");
    // The first take emptied the state, so the path is handed out once.
    EXPECT_EQ(states.get<InitialFile>().take(), std::nullopt);
}
