#pragma once
// How risky a shell command is: run at once, ask the user first, or refuse.

#include <string>
#include <string_view>
#include <vector>

namespace velsor::ai::tools {

enum class ShellRisk { Safe = 0, Confirm = 1, Blocked = 2 };

// Cut at "&&", "||", "|", ";", a single "&" and line feeds; quotes are not
// recognised. Empty pieces between separators stay; an empty last piece does not.
std::vector<std::string> split_shell_command(std::string_view text);

// The first word without its folder part ("/usr/bin/sudo ls" is "sudo ls"),
// with "nohup", "nice" and "env" (and env's option words) looked through.
std::string normalize_shell_command(std::string_view text);

// One segment against the blocked, confirm and read-only tables alone.
ShellRisk classify_shell_command(std::string_view segment);

// The whole command as the shell tool rates it, in the workspace `workspace`.
// The blocked and confirm tables on the text, whole and per segment, are the
// floor. Above it the command is read as the shell reads it and every simple
// command is judged on its words after quote removal: Safe only when each is a
// listed read-only program named without a folder, with no NAME=value prefix,
// options all known not to write or run anything, paths and redirections that
// stay inside the workspace once links are resolved, and nothing the shell
// would expand beyond file names that stay inside. A download whose output
// reaches a shell or an interpreter in any form is Blocked; a text that does not
// parse whole is at least Confirm.
ShellRisk rate_shell_command(std::string_view command, std::string_view workspace);

}  // namespace velsor::ai::tools
