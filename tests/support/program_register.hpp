#pragma once
// The program's whole command register as the subsystems' installs declare
// it, read once from a scratch application whose data folder is empty.
// Tests that include this link velsor_app.

#include "app/startup.hpp"
#include "dispatch/application.hpp"
#include "support/scoped_env.hpp"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

namespace velsor::test {

inline const std::vector<const CommandSpec*>& program_register() {
    static const std::vector<const CommandSpec*> specs = [] {
        char pattern[] = "/tmp/velsor-register-XXXXXX";
        std::filesystem::path folder = ::mkdtemp(pattern);
        ScopedEnv data({{"LOCALAPPDATA", folder.string()}, {"XDG_CONFIG_HOME", folder.string()},
                        {"DBUS_SESSION_BUS_ADDRESS", std::nullopt}});
        // Kept for the run: the specs live in the subsystems, the table's lanes in here.
        auto* app = new Application();
        install_subsystems(*app, std::nullopt);
        std::vector<const CommandSpec*> declared = app->commands().command_register().specs();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
        return declared;
    }();
    return specs;
}

// Declares the program's register in a table of a test's own.
inline void declare_program_register(CommandTable& table) {
    for (const CommandSpec* spec : program_register()) table.declare(*spec);
}

}  // namespace velsor::test
