/*
 * Builds one git process per call, runs it under a time-out and turns the outcome into either its
 * standard output or an error text. run_git_bytes does the work: it checks the texts, settles
 * which read-only switches apply, has git_command assemble the command, then sorts the result from
 * start failure to exit status. run_git adds only the conversion to UTF-8 text.
 */
#include "git/git_runner.hpp"

#include "git/read_only_git.hpp"
#include "util/process.hpp"
#include "util/text.hpp"
#include "util/text_case.hpp"
#include "util/utf8.hpp"

#include <fmt/format.h>

#include <optional>

namespace velsor::git {
namespace {

// Every run: fsmonitor off (a cloned or unpacked repository cannot start a
// program of its own when git merely looks at it) and UTF-8 names as they are.
process::Command git_command(const std::string& cwd, const std::vector<std::string>& args, const RunSettings& settings,
                             const ReadOnlySwitches* read_only) {
    process::Command command;
    command.program = "git";
    command.cwd = cwd;
    command.output_cap = kMaxGitOutput;
    Settings config = {{"core.fsmonitor", "false"}, {"core.quotePath", "false"}};
    command.args = args;
    if (read_only) {
        config.insert(config.end(), read_only->config.begin(), read_only->config.end());
        if (!args.empty()) {
            const auto& options = read_only_options(
                args.front(), read_only->into_submodules ? SubmoduleWorkTrees::Looked : SubmoduleWorkTrees::Skipped);
            // The options go right behind the subcommand, so args must begin with it: {"status",
            // "-z"} becomes {"status", "--ignore-submodules=dirty", "-z"} when submodules are
            // skipped.
            command.args.insert(command.args.begin() + 1, options.begin(), options.end());
        }
    }
    // The caller's settings come last because git lets the last value of a single-valued setting
    // win.
    config.insert(config.end(), settings.config.begin(), settings.config.end());
    // Called once, with the complete list: numbering starts at the inherited count, so a second
    // call would reuse the same indexes. With nothing inherited and only the two base settings, it
    // gives keys 0 and 1 and a count of 2.
    command.env_set = config_environment(config);
    if (read_only) command.env_set.insert(command.env_set.end(), read_only->env.begin(), read_only->env.end());
    command.env_set.insert(command.env_set.end(), settings.env.begin(), settings.env.end());
    // An input that is present but empty still selects Bytes; only an absent one leaves stdin at
    // its default.
    if (settings.input) {
        command.stdin_mode = process::Stdin::Bytes;
        command.input = *settings.input;
    }
    return command;
}

// git ended badly without a word (a program it ran failed, a signal): the
// user still learns which run failed and how to see more.
std::string silent_failure_text(const std::string& cwd, const std::vector<std::string>& args,
                                const process::Output& out) {
    const std::string what = args.empty() ? "git" : "git " + args.front();
    const std::string how = out.signal ? fmt::format("was ended by signal {}", out.signal)
                                       : fmt::format("failed with exit code {}", out.exit_code);
    return fmt::format("{} {} without saying why. Run it in a terminal in {} to see more.", what, how, cwd);
}

}  // namespace

Status check_git_text(std::string_view what, std::string_view value, EmptyText empty) {
    if (value.find('\0') != std::string_view::npos) return fail(fmt::format("Invalid {}: it contains a NUL character", what));
    // Covers BlankRefused too, so an empty value is reported as empty and not as white space.
    if (empty != EmptyText::Allowed && value.empty()) return fail(fmt::format("Invalid {}: it is empty", what));
    if (empty == EmptyText::BlankRefused && is_blank(value)) {
        return fail(fmt::format("Invalid {}: it holds only white space", what));
    }
    return {};
}

Result<std::string> run_git_bytes(const std::string& cwd, const std::vector<std::string>& args,
                                  std::chrono::seconds timeout, const RunSettings& settings) {
    VELSOR_TRY(check_git_text("folder", cwd, EmptyText::Allowed));
    for (const auto& arg : args) VELSOR_TRY(check_git_text("argument", arg, EmptyText::Allowed));
    // Declared outside the block below because read_only may point into it until git_command has
    // copied the switches.
    std::optional<ReadOnlySwitches> read_here;
    const ReadOnlySwitches* read_only = nullptr;
    if (settings.programs == RepositoryPrograms::Off) {
        // This runs `git config` through run_git_bytes with the default RepositoryPrograms::Run,
        // which is why the recursion stops after one level. That run has the full timeout to
        // itself, so a call without ready switches can take about twice as long.
        if (!settings.switches) read_here = read_only_switches(cwd, timeout);
        read_only = settings.switches ? settings.switches : &*read_here;
    }
    auto outcome = process::run(git_command(cwd, args, settings, read_only), timeout);
    if (!outcome) {
        // Each case returns; a new StartFailure kind needs one that does too, since the code below
        // reads the value of outcome.
        switch (outcome.error().kind) {
        case process::StartFailure::ProgramNotFound:
            return fail(std::string(kGitMissing));
        case process::StartFailure::CannotEnterFolder:
            // A missing folder is not a missing git: say which it is.
            return fail(fmt::format("Failed to execute git: cannot enter {}: {}. Check that the folder still exists "
                                    "and that you may open it, or open another folder.",
                                    cwd, outcome.error().message));
        case process::StartFailure::Other:
            return fail(fmt::format("Failed to execute git: {}", outcome.error().message));
        }
    }
    process::Output& out = *outcome;
    // Time-out and cap are tested before the exit status, so that output cut short is not returned
    // as a success.
    if (out.timed_out) return fail(fmt::format("Git operation timed out after {}s", timeout.count()));
    if (out.stdout_capped) return fail(fmt::format("Git output is larger than {} MiB", kMaxGitOutput >> 20));
    if (out.exit_code == 0) return std::move(out.stdout_bytes);
    std::string error = text::trim(utf8::lossy(out.stderr_bytes));
    if (settings.failure_text == FailureText::OutputThenError) {
        std::string output = text::trim(utf8::lossy(out.stdout_bytes));
        if (!output.empty()) error = error.empty() ? output : output + "\n" + error;
    }
    // With FailureText::Error this also replaces a failure that wrote only to standard output,
    // whose text is then not shown.
    if (error.empty()) error = silent_failure_text(cwd, args, out);
    return fail(error);
}

Result<std::string> run_git(const std::string& cwd, const std::vector<std::string>& args, std::chrono::seconds timeout,
                            const RunSettings& settings) {
    std::string bytes = VELSOR_TRY(run_git_bytes(cwd, args, timeout, settings));
    return utf8::lossy(bytes);
}

}  // namespace velsor::git
