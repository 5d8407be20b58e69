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

// A command's words as its program reads them: the options by name, their
// values apart ("--unified=3" is "--unified", "-U3" is "-U"), the operands
// before "--" and the words after it.
struct ReadWords {
    std::vector<std::string> options;
    std::vector<std::string> operands;
    std::vector<std::string> after_dashes;
};

// Whether the git look `subcommand` (log, show or diff) with `words`, in the
// repository of `workspace` (its own .git), may print a credential file's
// content: a blob of one, a commit's or the working changes' patch of one
// (in the index, in the working changes or anywhere in the history, reflogs
// included), a tree holding one. Operands are judged as git resolves them,
// by asking git; pathspecs narrow the patches only where they are literal
// paths. True as well when git cannot tell.
bool git_look_may_print_credentials(std::string_view subcommand, const ReadWords& words, std::string_view workspace);

// Whether an address of a remote of the repository in `workspace`, as git
// prints it (url.<base>.insteadOf applied), holds a password or a token:
// user information with a ":" in it, or any in an http(s) or ftp address.
// True as well when git cannot tell.
bool git_remote_addresses_hold_secrets(std::string_view workspace);

// Whether `command`, as the shell reads it, starts git anywhere.
bool command_runs_git(std::string_view command);

// For a command rated safe that runs git in `workspace`: the environment and a
// shell function `git` that hand every git of the command the read-only
// settings and options (the rating has proven that each git is started by that
// name, with no word that could undo them). An error when git's view of the
// workspace's repository cannot be vouched for; the user is then asked.
Result<ShellRunExtras> read_only_git_extras(std::string_view workspace);

}  // namespace velsor::ai::tools
