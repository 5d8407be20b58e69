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

// The whole command as the shell tool rates it, in the workspace `workspace`:
// the tables per segment and for the whole; text inside "$( )", "<( )" and
// backticks rated as commands of their own (the whole at least Confirm); a Safe
// segment that can write, leave the workspace or reach secrets asks; a download
// piped into a shell or interpreter is refused.
ShellRisk rate_shell_command(std::string_view command, std::string_view workspace);

}  // namespace velsor::ai::tools
