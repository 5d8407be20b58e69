#pragma once
// Each subsystem gives its commands their handlers in one function of its own;
// build_command_table() calls those of the subsystems this build has.

#include "lib/command_table.hpp"

namespace velsor {

// settings, debug log, environment, the start-up path
void register_shell_commands(CommandTable& table);
// git_init
void register_git_commands(CommandTable& table);
// the file workspace's commands (this build has the file workspace)
void register_fs_commands(CommandTable& table);

// Every handler this build has.
void register_all_commands(CommandTable& table);

// The states this build has, in their fixed order, starting with the start-up path.
void register_managed_states(StateRegistry& states, std::optional<std::string> initial_file);

}  // namespace velsor
