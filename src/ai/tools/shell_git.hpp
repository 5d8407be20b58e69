#pragma once
// The shell tool's git commands that only look: how they run without asking,
// with git's read-only settings and options for every git they start.

#include "util/result.hpp"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velsor::ai::tools {

// What a shell command run gets beside its own text.
struct ShellRunExtras {
    std::vector<std::pair<std::string, std::string>> env;  // variables set for the shell
    std::string prelude;                                    // shell text read before the command
};

// Whether `command`, as the shell reads it, starts git anywhere.
bool command_runs_git(std::string_view command);

// For a command rated safe that runs git in `workspace`: the environment and a
// shell function `git` that hand every git of the command the read-only
// settings and options (the rating has proven that each git is started by that
// name, with no word that could undo them). An error when git's view of the
// workspace's repository cannot be vouched for; the user is then asked.
Result<ShellRunExtras> read_only_git_extras(std::string_view workspace);

}  // namespace velsor::ai::tools
