#include "ai/tools/shell_git.hpp"

#include "ai/tools/shell_words.hpp"
#include "git/read_only_git.hpp"

#include <fmt/format.h>

#include <chrono>
#include <filesystem>

namespace velsor::ai::tools {
namespace {

constexpr std::chrono::seconds kGitLookTimeout{10};

bool script_runs_git(const shell::Script& script, int depth);

bool word_runs_git(const shell::Word& word, int depth) {
    for (const auto& s : word.substitutions)
        if (script_runs_git(s, depth + 1)) return true;
    return false;
}

bool command_starts_git(const shell::Command& c, int depth) {
    if (c.kind == shell::CommandKind::Simple && !c.words.empty() && c.words[0].text == "git") return true;
    for (const auto& w : c.assignments)
        if (word_runs_git(w, depth)) return true;
    for (const auto& w : c.words)
        if (word_runs_git(w, depth)) return true;
    for (const auto& body : c.bodies)
        if (script_runs_git(body, depth + 1)) return true;
    return false;
}

bool script_runs_git(const shell::Script& script, int depth) {
    if (depth > shell::kMaxNesting) return true;
    for (const auto& p : script.pipelines)
        for (const auto& stage : p.stages)
            if (command_starts_git(stage, depth)) return true;
    return false;
}

// One line, so that the shell's line numbers in what it reports are off by one
// only. `command git` is the program, never the function again.
std::string git_function() {
    std::string arms;
    for (std::string_view sub : git::subcommands_with_read_only_options()) {
        std::string options;
        for (const auto& option : git::read_only_options(sub)) options += fmt::format(" '{}'", option);
        arms += fmt::format("{0}) shift; command git --no-pager {0}{1} \"$@\";; ", sub, options);
    }
    return "git() { while [ \"$1\" = --no-pager ]; do shift; done; case \"$1\" in " + arms +
           "*) command git --no-pager \"$@\";; esac; }\n";
}

}  // namespace

bool command_runs_git(std::string_view command) {
    return script_runs_git(shell::parse_shell_words(command).script, 0);
}

Result<ShellRunExtras> read_only_git_extras(std::string_view workspace) {
    auto env = VELSOR_TRY(git::read_only_environment(std::filesystem::path(std::string(workspace)), kGitLookTimeout));
    return ShellRunExtras{std::move(env), git_function()};
}

}  // namespace velsor::ai::tools
