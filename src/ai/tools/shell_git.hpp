#pragma once
// The shell tool's git commands that only look: how they run without asking,
// with git's read-only settings and options for every git they start.

#include "util/result.hpp"

#include <memory>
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
// values apart ("--unified=3" is "--unified", "-U3" is "-U", "-5" is "-n"),
// each option also as words of its own with its value ("-pn5" gives "-p" and
// "-n" "5"), the operands before "--" and the words after it.
struct ReadWords {
    std::vector<std::string> options;
    std::vector<std::vector<std::string>> spelled;  // beside `options`
    std::vector<std::string> operands;
    std::vector<std::string> after_dashes;
};

// The repository of a workspace (its own .git) as the rating of one command
// asks git about it: git runs only looks, with the read-only settings read
// once, and what it answered serves the command's later git words too (a
// look that failed or timed out is not run again).
class RepositoryLooks {
public:
    explicit RepositoryLooks(std::string_view workspace);
    ~RepositoryLooks();
    RepositoryLooks(const RepositoryLooks&) = delete;
    RepositoryLooks& operator=(const RepositoryLooks&) = delete;

    struct State;
    State& state() const { return *m_state; }

private:
    std::unique_ptr<State> m_state;
};

// Whether the git look `subcommand` (log, show or diff) with `words` prints
// the content of a credential file, judged by the names it prints contents
// under, never by the rest of the history: the same look asked for its names
// and statuses only (both names of a rename or a copy), each blob it shows by
// the path it is named by (an id or a tag by the paths the index and HEAD's
// tree give it). What the content holds is judged where the output leaves
// for the model. True as well when git cannot tell.
bool git_look_may_print_credentials(std::string_view subcommand, const ReadWords& words, const RepositoryLooks& repository);

// Whether `command`, as the shell reads it, starts git anywhere.
bool command_runs_git(std::string_view command);

// For a command rated safe that runs git in `workspace`: the environment and a
// shell function `git` that hand every git of the command the read-only
// settings and options (the rating has proven that each git is started by that
// name, with no word that could undo them). An error when git's view of the
// workspace's repository cannot be vouched for; the user is then asked.
Result<ShellRunExtras> read_only_git_extras(std::string_view workspace);

}  // namespace velsor::ai::tools
